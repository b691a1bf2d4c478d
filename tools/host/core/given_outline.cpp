/*
 * Tests a given outline from the cheapest check to the costliest and reports the first failure:
 * the counts, then each point against the image. Repeated points and crossing edges are not looked
 * for.
 */
#include "given_outline.hpp"

namespace lesion::host {

std::optional<OutlineProblem> GivenOutlineProblem(const std::vector<cv::Point>& points, cv::Size imageSize) {
    const std::string size = std::to_string(imageSize.width) + " x " + std::to_string(imageSize.height);
    if (points.size() < kMinGivenOutlinePoints)
        return OutlineProblem{std::nullopt, "the outline has " + std::to_string(points.size()) +
                                                " point" + (points.size() == 1 ? "" : "s") + "; it needs at least " +
                                                std::to_string(kMinGivenOutlinePoints)};
    // Comes before the loop, so the number of points walked never exceeds the number of pixels.
    if (points.size() > static_cast<std::size_t>(imageSize.area()))
        return OutlineProblem{std::nullopt, "the outline has " + std::to_string(points.size()) +
                                                " points, more than the " + size + " image has pixels"};
    const cv::Rect image(cv::Point(), imageSize);
    // contains() leaves out the right and bottom ends: on a 640-pixel-wide image x = 639 passes
    // and 640 does not.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!image.contains(points[i]))
            return OutlineProblem{i, "point (" + std::to_string(points[i].x) + ", " + std::to_string(points[i].y) +
                                         ") lies outside the " + size + " image"};
    return std::nullopt;
}

}  // namespace lesion::host

/*
 * Checks an image and a rectangle, runs ContourDetectKRV on them once and copies the points it
 * wrote into a LibraryOutline. OutlineWithLibrary makes its checks in a fixed order (pixel type,
 * rectangle inside the image, working size), so the first that fails decides the InputError's
 * message. A point count outside the buffer's range raises std::runtime_error instead, which keeps
 * unfit input apart from a fault in the library.
 */
#include "library_call.hpp"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "input_error.hpp"
#include "lesion_contour.h"
#include "working_size_check.hpp"

namespace lesion::host {

namespace {

std::string RectText(cv::Rect r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height);
}

}  // namespace

std::string PixelTypeRefusal(const cv::Mat& image) {
    // Depth is tested first, so a 16-bit image with two channels is refused for its depth alone.
    if (image.depth() != CV_8U) return "the image is not 8-bit per channel; the library takes 8-bit images";
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4)
        return "the image has " + std::to_string(channels) + " channels; the library takes 1, 3 or 4";
    return "";
}

void CheckRoiInsideImage(cv::Rect roi, cv::Size imageSize) {
    if (roi.width <= 0 || roi.height <= 0)
        throw InputError("rectangle " + RectText(roi) + " is empty: width and height must be positive");
    // 64-bit sums: x + width may not fit in 32 bits.
    const std::int64_t right = std::int64_t{roi.x} + roi.width;
    const std::int64_t bottom = std::int64_t{roi.y} + roi.height;
    // The far edges are exclusive: x = 90 with width 10 gives right = 100, which still fits an
    // image 100 wide.
    if (roi.x < 0 || roi.y < 0 || right > imageSize.width || bottom > imageSize.height)
        throw InputError("rectangle " + RectText(roi) + " does not lie inside the " +
                         std::to_string(imageSize.width) + " x " + std::to_string(imageSize.height) +
                         " image");
}

LibraryOutline OutlineWithLibrary(const cv::Mat& image, cv::Rect roi) {
    const std::string unfit = PixelTypeRefusal(image);
    if (!unfit.empty()) throw InputError(unfit);
    const int channels = image.channels();
    CheckRoiInsideImage(roi, image.size());
    // A rectangle the library refuses for its size gets the reason, not a 0.
    const WorkingSizeCheck working = CheckWorkingSize(roi.size());
    if (working.verdict != WorkingSizeVerdict::kTaken) throw InputError(WorkingSizeRefusal(roi.size(), working));
    // The library takes rows without padding.
    const cv::Mat pixels = image.isContinuous() ? image : image.clone();

    const RoiRect rect{roi.x, roi.y, roi.width, roi.height};
    // One point per pixel of the rectangle. Each side is widened before the product, since 50000 x
    // 50000 overflows a 32-bit int; the checks above have ruled out negative sides, which the
    // casts would turn into huge sizes.
    std::vector<ContourPoint> buffer(static_cast<std::size_t>(roi.width) *
                                     static_cast<std::size_t>(roi.height));
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t n = ContourDetectKRV(pixels.ptr<std::uint8_t>(), channels, pixels.cols,
                                            pixels.rows, &rect, buffer.data());
    const auto stop = std::chrono::steady_clock::now();

    // The library promises 0 .. capacity; anything else is a fault of its own.
    if (n < 0 || static_cast<std::size_t>(n) > buffer.size())
        throw std::runtime_error("ContourDetectKRV returned " + std::to_string(n) +
                                 " for a buffer of " + std::to_string(buffer.size()) + " points");

    LibraryOutline outline;
    outline.result = n;
    outline.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
    outline.points.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    // Entries of the buffer past n are not part of the outline; n = 0 leaves the points empty.
    for (std::int32_t i = 0; i < n; ++i) outline.points.emplace_back(buffer[i].x, buffer[i].y);
    return outline;
}

}  // namespace lesion::host

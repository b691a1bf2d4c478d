#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"

namespace lesion {

// Hole filling, the evolved region that best matches the initial outline, a
// 3 x 3 elliptic closing and hole filling again. The seed is the initial
// mask's first external outline, taken before the evolved mask is touched;
// an initial mask without any outline fails before anything is changed.
// `evolvedMask` is rewritten by the first steps; the result is a new matrix.
cv::Mat AssembleResultMask(const cv::Mat& initialMask, cv::Mat& evolvedMask) {
    const ContourList contours = FindExternalContours(initialMask);
    if (contours.empty())
        throw Error("Error input at AssembleResultMask: the initial mask has no region");
    const Contour seed = contours.front();

    FillHoles(evolvedMask, evolvedMask);
    const cv::Mat element =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kResultMaskClosing, kResultMaskClosing), cv::Point(-1, -1));
    SelectSeedRegion(evolvedMask, seed, evolvedMask);

    cv::Mat closedMask;
    cv::morphologyEx(evolvedMask, closedMask, cv::MORPH_CLOSE, element, cv::Point(-1, -1),
                     1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    FillHoles(closedMask, closedMask);
    return closedMask;
}

}  // namespace lesion

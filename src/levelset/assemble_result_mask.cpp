#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"

namespace lesion {

// Hole filling, the evolved region that best matches the initial outline, a
// 3 x 3 elliptic closing and hole filling again. The seed is the initial
// mask's first external outline, taken before the evolved mask is touched;
// an initial mask without any outline fails the call. The steps work on a
// mask of their own: neither input is written.
cv::Mat AssembleResultMask(const cv::Mat& initialMask, const cv::Mat& evolvedMask) {
    const ContourList contours = FindExternalContours(initialMask);
    CV_Assert(!contours.empty());  // the initial mask has a region
    const Contour seed = contours.front();

    cv::Mat region;
    FillHoles(evolvedMask, region);
    const cv::Mat element = cv::getStructuringElement(
        cv::MORPH_ELLIPSE, cv::Size(kResultMaskClosing, kResultMaskClosing), cv::Point(-1, -1));
    SelectSeedRegion(region, seed, region);

    cv::Mat closedMask;
    cv::morphologyEx(region, closedMask, cv::MORPH_CLOSE, element, cv::Point(-1, -1),
                     1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    FillHoles(closedMask, closedMask);
    return closedMask;
}

}  // namespace lesion

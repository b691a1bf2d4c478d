#include <opencv2/imgproc.hpp>

#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

namespace {
// Interpolated mask bytes above this count as foreground after scaling back.
constexpr double kForegroundLevel = 50.0;
}  // namespace

void SegmentLesion(cv::Mat grey, cv::Rect roi, Contour& out) {
    const cv::Size roiSize(roi.width, roi.height);
    if (grey.channels() > 1) cv::cvtColor(grey, grey, cv::COLOR_BGR2GRAY, 0);

    const cv::Mat working = PrepareWorkingImage(grey, roi);

    cv::Mat initialMask;
    const cv::Mat map = EstimateInitialMask(working, initialMask);
    KeepLargestRegion(initialMask, initialMask);

    cv::Mat result;
    EvolveLevelSet(working, map, initialMask, result);

    if (result.size() != roiSize)
        cv::resize(result, result, roiSize, 0.0, 0.0, cv::INTER_LANCZOS4);
    // Strictly greater than 50 becomes 255, everything else 0.
    cv::threshold(result, result, kForegroundLevel, 255.0, cv::THRESH_BINARY);

    ExtractOutputContour(result, out);
}

}  // namespace lesion

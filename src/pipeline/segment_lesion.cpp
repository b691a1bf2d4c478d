#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

void SegmentLesion(cv::Mat grey, cv::Rect roi, Contour& out) {
    const cv::Size roiSize(roi.width, roi.height);
    CV_Assert(grey.type() == CV_8UC1);

    const cv::Mat working = PrepareWorkingImage(grey, roi);

    cv::Mat initialMask;
    const cv::Mat priorMap = EstimateInitialMask(working, initialMask);
    KeepLargestRegion(initialMask, initialMask);

    cv::Mat result;
    EvolveLevelSet(working, priorMap, initialMask, result);

    ScaleBackAndBinarise(result, roiSize);
    out = ExtractOutputContour(result);
}

}  // namespace lesion

/*
 * Chains the stages on one working-size image, scaling the mask back before outlining so that the
 * points need no conversion.
 */
#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

Contour SegmentLesion(const cv::Mat& greyRectangle) {
    CV_Assert(greyRectangle.type() == CV_8UC1);

    const cv::Mat working = PrepareWorkingImage(greyRectangle);

    InitialEstimate initial = EstimateInitialMask(working);
    // Overwrites the estimated mask in place, so the level set starts from the reduced mask.
    KeepLargestRegion(initial.mask, initial.mask);

    const cv::Mat result = EvolveLevelSet(working, initial.priorMap, initial.mask);
    return ExtractOutputContour(ScaleBackAndBinarise(result, greyRectangle.size()));
}

}  // namespace lesion

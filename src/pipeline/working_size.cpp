#include <cmath>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Size WorkingSize(int roiWidth, int roiHeight) {
    CV_Assert(roiWidth > 0 && roiHeight > 0);
    if (roiWidth >= kWorkingBandMin && roiWidth <= kWorkingBandMax) return {roiWidth, roiHeight};
    // The scale divided in double and rounded to float, the height scaled in
    // float and rounded half to even, so that every build picks the same height.
    const float scale = static_cast<float>(double{kWorkingWidth} / static_cast<float>(roiWidth));
    const float scaled = static_cast<float>(roiHeight) * scale;
    CV_Assert(scaled < 2147483648.0f);  // the height fits an int
    return {kWorkingWidth, static_cast<int>(std::nearbyint(scaled))};
}

}  // namespace lesion

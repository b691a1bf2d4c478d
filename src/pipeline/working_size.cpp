#include <cmath>

#include "common/error.hpp"
#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Size WorkingSize(int roiWidth, int roiHeight) {
    if (roiWidth <= 0 || roiHeight <= 0) throw Error("empty rectangle");
    if (roiWidth >= kWorkingBandMin && roiWidth <= kWorkingBandMax) return {roiWidth, roiHeight};
    // The scale divided in double and rounded to float, the height scaled in
    // float and rounded half to even, so that every build picks the same height.
    const float scale = static_cast<float>(double{kWorkingWidth} / static_cast<float>(roiWidth));
    const float scaled = static_cast<float>(roiHeight) * scale;
    if (!(scaled < 2147483648.0f)) throw Error("scaled height out of range");
    return {kWorkingWidth, static_cast<int>(std::nearbyint(scaled))};
}

}  // namespace lesion

#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

void ScaleBackAndBinarise(cv::Mat& mask, cv::Size roiSize) {
    if (mask.size() != roiSize) cv::resize(mask, mask, roiSize, 0.0, 0.0, cv::INTER_LANCZOS4);
    // Strictly greater than 50 becomes 255, everything else 0.
    cv::threshold(mask, mask, kBinarisationLevel, 255.0, cv::THRESH_BINARY);
}

}  // namespace lesion

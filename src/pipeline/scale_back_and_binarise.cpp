#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Mat ScaleBackAndBinarise(const cv::Mat& mask, cv::Size roiSize) {
    const cv::Mat scaled = mask.size() == roiSize ? mask : Lanczos4Resize(mask, roiSize);
    // Strictly greater than 50 becomes 255, everything else 0.
    cv::Mat binarised;
    cv::threshold(scaled, binarised, kBinarisationLevel, 255.0, cv::THRESH_BINARY);
    return binarised;
}

}  // namespace lesion

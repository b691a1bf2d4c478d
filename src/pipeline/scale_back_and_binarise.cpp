#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

// Strictly greater than 50 becomes 255, everything else 0; a scaled mask is
// binarised in its own pixels.
cv::Mat ScaleBackAndBinarise(const cv::Mat& mask, cv::Size roiSize) {
    cv::Mat binarised;
    if (mask.size() == roiSize) {
        cv::threshold(mask, binarised, kBinarisationLevel, 255.0, cv::THRESH_BINARY);
        return binarised;
    }
    binarised = Lanczos4Resize(mask, roiSize);
    cv::threshold(binarised, binarised, kBinarisationLevel, 255.0, cv::THRESH_BINARY);
    return binarised;
}

}  // namespace lesion

/*
 * Resizes the result mask first and thresholds last, because Lanczos interpolation leaves
 * intermediate values along edges.
 */
#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Mat ScaleBackAndBinarise(const cv::Mat& mask, cv::Size roiSize) {
    // Shares the mask's pixels; resize allocates a new matrix for the differing size, so the input
    // stays unwritten.
    cv::Mat scaled = mask;
    if (mask.size() != roiSize) cv::resize(mask, scaled, roiSize, 0.0, 0.0, cv::INTER_LANCZOS4);
    // Strictly greater than 50 becomes 255, everything else 0.
    cv::Mat binarised;
    cv::threshold(scaled, binarised, kBinarisationLevel, 255.0, cv::THRESH_BINARY);
    return binarised;
}

}  // namespace lesion

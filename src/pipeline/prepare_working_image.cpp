/*
 * Copies or resizes the rectangle into a matrix of its own, so the in-place median never writes
 * the caller's pixels.
 */
#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Mat PrepareWorkingImage(const cv::Mat& greyRectangle) {
    const cv::Size size = WorkingSize(greyRectangle.cols, greyRectangle.rows);
    cv::Mat working;
    // Width alone decides: scaling gives 102 columns, and a rectangle already 102 wide lies inside
    // the unscaled band.
    if (size.width == greyRectangle.cols)
        working = greyRectangle.clone();
    else
        cv::resize(greyRectangle, working, size, 0.0, 0.0, cv::INTER_LINEAR);
    cv::medianBlur(working, working, kMedianAperture);
    return working;
}

}  // namespace lesion

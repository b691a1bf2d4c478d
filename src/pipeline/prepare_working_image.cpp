#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

cv::Mat PrepareWorkingImage(cv::Mat grey, cv::Rect roi) {
    const cv::Mat region(grey, roi);  // rejects a rectangle outside the image
    const cv::Size size = WorkingSize(roi.width, roi.height);
    cv::Mat working;
    if (size.width == roi.width)
        working = region.clone();
    else
        cv::resize(region, working, size, 0.0, 0.0, cv::INTER_LINEAR);
    cv::medianBlur(working, working, kMedianAperture);
    return working;
}

}  // namespace lesion

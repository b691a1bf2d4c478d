#include "initmask/initmask.hpp"

namespace lesion {

// Inputs: a single-channel image of any depth, non-negative in practice.
// Output: CV_32FC1 of the same size, image / max(image) in single precision.
// The minimum is neither searched nor subtracted. A zero maximum is divided
// through as it stands, so an all-zero image gives NaN (0/0) everywhere.
cv::Mat NormalizeByMax(const cv::Mat& input) {
    cv::Mat image = input;
    if (image.type() != CV_32FC1) {
        // convertTo allocates new data for the private header: the caller's
        // matrix keeps its depth and pixels.
        cv::Mat converted;
        image.convertTo(converted, CV_32F, 1.0, 0.0);
        image = converted;
    }

    double maxValue = 0.0;
    cv::minMaxIdx(image, nullptr, &maxValue);
    const float max = static_cast<float>(maxValue);

    const cv::Mat ones = cv::Mat::ones(image.size(), CV_32F);
    const cv::Mat divisor = ones.mul(ones, max);
    cv::Mat out;
    cv::divide(image, divisor, out, 1.0, -1);
    return out;
}

}  // namespace lesion

#include <cmath>

#include "levelset/levelset.hpp"

namespace lesion {

// Double-precision arctangent of every element, rows in order and columns in
// order within a row. Needs CV_64FC1; `result` may be `image` itself.
void ElementwiseAtan(const cv::Mat& image, cv::Mat& result) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2);
    result.create(image.size(), CV_64FC1);
    for (int i = 0; i < image.rows; ++i) {
        const double* in = image.ptr<double>(i);
        double* out = result.ptr<double>(i);
        for (int j = 0; j < image.cols; ++j) out[j] = std::atan(in[j]);
    }
}

cv::Mat ElementwiseAtan(cv::Mat image) {
    cv::Mat result;
    ElementwiseAtan(image, result);
    return result;
}

}  // namespace lesion

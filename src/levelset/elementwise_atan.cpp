#include <cmath>

#include "levelset/levelset.hpp"

namespace lesion {

// Double-precision arctangent of every element, rows in order and columns in
// order within a row, into a new matrix. Needs CV_64FC1.
cv::Mat ElementwiseAtan(cv::Mat image) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2);
    cv::Mat result(image.size(), CV_64FC1);
    for (int i = 0; i < image.rows; ++i) {
        const double* in = image.ptr<double>(i);
        double* out = result.ptr<double>(i);
        for (int j = 0; j < image.cols; ++j) out[j] = std::atan(in[j]);
    }
    return result;
}

}  // namespace lesion

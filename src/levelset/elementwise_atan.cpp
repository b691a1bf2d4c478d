#include <cmath>
#include <cstdint>
#include <cstring>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

std::uint64_t Bits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

// An element with the same bits as the one before it takes that element's
// arctangent without a second call (a level-set function starts as two
// values only).
void ElementwiseAtanRow(const double* in, double* out, int cols) {
    std::uint64_t previousBits = 0;
    double previous = 0.0;
    for (int j = 0; j < cols; ++j) {
        const double value = in[j];  // read first: `out` may be `in`
        const std::uint64_t bits = Bits(value);
        if (j == 0 || bits != previousBits) {
            previous = std::atan(value);
            previousBits = bits;
        }
        out[j] = previous;
    }
}

// Double-precision arctangent of every element, rows in order and columns in
// order within a row. Needs CV_64FC1; `result` may be `image` itself.
void ElementwiseAtan(const cv::Mat& image, cv::Mat& result) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2);
    result.create(image.size(), CV_64FC1);
    for (int i = 0; i < image.rows; ++i)
        ElementwiseAtanRow(image.ptr<double>(i), result.ptr<double>(i), image.cols);
}

cv::Mat ElementwiseAtan(cv::Mat image) {
    cv::Mat result;
    ElementwiseAtan(image, result);
    return result;
}

}  // namespace lesion

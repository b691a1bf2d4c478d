#include "levelset/levelset.hpp"

namespace lesion {

// a / b element by element, 0 wherever a or b is 0 (-0.0 included), so a zero
// denominator never gives an infinity; a NaN operand counts as non-zero and
// gives NaN. Sizes are compared before anything else; both operands must
// then be CV_64FC1, since they are read as doubles.
cv::Mat MyDivide(const cv::Mat& a, const cv::Mat& b) {
    if (a.rows != b.rows || a.cols != b.cols)
        throw Error("Error input at MyDivide: the size of the two images do not match");
    CV_Assert(a.type() == CV_64FC1 && b.type() == CV_64FC1 && a.dims == 2);

    cv::Mat result = cv::Mat::zeros(a.size(), a.type());
    for (int i = 0; i < a.rows; ++i) {
        const double* numerator = a.ptr<double>(i);
        const double* denominator = b.ptr<double>(i);
        double* quotient = result.ptr<double>(i);
        for (int j = 0; j < a.cols; ++j)
            if (numerator[j] != 0.0 && denominator[j] != 0.0)
                quotient[j] = numerator[j] / denominator[j];
    }
    return result;
}

}  // namespace lesion

#include <cmath>

#include "initmask/initmask.hpp"

namespace lesion {

namespace {
// 2 pi to eight significant digits: the normaliser is defined with this value.
constexpr double kTwoPi = 6.2831853;
}  // namespace

// Inputs: the grid's size (W columns, H rows), the centre
// (x = column, y = row) and the spans spanX, spanY (> 0; sigma = span / 2).
// Output: CV_32FC1, H x W; element (y, x) is the bivariate normal density with
// covariance diag(sigma_x^2, sigma_y^2) at the point (x, y).
//
// Each pixel is evaluated with scalar arithmetic that reproduces, operation
// for operation, the 2x1 matrix evaluation d = p - mu (float subtraction),
// t = d^T * inv(Sigma) (1x2 float product), q = t . d^T (Mat::dot, which
// accumulates float products in double starting from 0), so the map is
// bit-identical to it without allocating matrices per pixel:
//  - The inverse comes from cv::invert itself. Sigma is diagonal, so the
//    off-diagonal entries of the inverse are (signed) zeros, and each entry
//    of t is one float product plus a zero term. Whether the product kernel
//    accumulates in float or in double, the result is that float product
//    rounded once; a zero's sign cannot change q.
//  - Products of two floats are exact in double, so q_d = (0 + t0*d0) + t1*d1
//    in double equals the dot product's accumulation in any association.

cv::Mat GaussianPriorMap(cv::Size size, const cv::Point& centre, int spanX, int spanY) {
    cv::Mat density(size.height, size.width, CV_32FC1);

    const float sigmaX = static_cast<float>(spanX) * 0.5f;
    const float sigmaY = static_cast<float>(spanY) * 0.5f;
    cv::Mat sigma = cv::Mat::zeros(2, 2, CV_32F);
    sigma.at<float>(0, 0) = sigmaX * sigmaX;
    sigma.at<float>(1, 1) = sigmaY * sigmaY;

    cv::Mat inverse;
    cv::invert(sigma, inverse, cv::DECOMP_LU);
    const float i00 = inverse.at<float>(0, 0);
    const float i01 = inverse.at<float>(0, 1);
    const float i10 = inverse.at<float>(1, 0);
    const float i11 = inverse.at<float>(1, 1);

    const float muX = static_cast<float>(centre.x);
    const float muY = static_cast<float>(centre.y);

    const float det = static_cast<float>(cv::determinant(sigma));
    const double normaliser = kTwoPi * static_cast<double>(std::sqrt(det));

    for (int y = 0; y < density.rows; ++y) {
        float* row = density.ptr<float>(y);
        for (int x = 0; x < density.cols; ++x) {
            const float d0 = static_cast<float>(x) - muX;
            const float d1 = static_cast<float>(y) - muY;
            const float t0 = d0 * i00 + d1 * i10;
            const float t1 = d0 * i01 + d1 * i11;
            double qd = 0.0;
            qd += static_cast<double>(t0) * static_cast<double>(d0);
            qd += static_cast<double>(t1) * static_cast<double>(d1);
            const float q = static_cast<float>(qd);
            const float e = CorrectlyRoundedExpf(-q * 0.5f);
            row[x] = static_cast<float>(static_cast<double>(e) / normaliser);
        }
    }
    return density;
}

}  // namespace lesion

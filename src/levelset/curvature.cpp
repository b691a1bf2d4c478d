#include <cmath>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// The derivative rule of GradientX and GradientY along one line: the central
// difference (f[k+1] - f[k-1]) * 0.5 inside, the forward difference at the
// first and the backward difference at the last position. The one-sided
// differences are multiplied by 1.0, which is exact, so that one expression
// serves every position.
constexpr double kCentral = 0.5;
constexpr double kOneSided = 1.0;

// The rows that GradientY differences for row i of R rows, and its factor.
struct RowPair {
    int above, below;
    double scale;
};
RowPair RowsAround(int i, int R) {
    if (i == 0) return {0, 1, kOneSided};
    if (i == R - 1) return {R - 2, R - 1, kOneSided};
    return {i - 1, i + 1, kCentral};
}

// Unit normal component as MyDivide gives it: 0 where either operand is 0.
inline double NormalComponent(double gradient, double magnitude) {
    return (gradient != 0.0 && magnitude != 0.0) ? gradient / magnitude : 0.0;
}

// nx and ny at one pixel from phi_x and phi_y; the magnitude rounds each
// square on its own (cv::magnitude fuses x * x + y^2 into one multiply-add on
// some processors, so its last bits would depend on the machine).
inline void Normal(double gx, double gy, double& nx, double& ny) {
    const double squareX = gx * gx;
    const double squareY = gy * gy;
    const double magnitude = std::sqrt(squareX + squareY);
    nx = NormalComponent(gx, magnitude);
    ny = NormalComponent(gy, magnitude);
}

}  // namespace

// Divergence of the unit normal, d/dx (phi_x / |grad phi|) + d/dy (phi_y / |grad phi|),
// with the derivatives of GradientX and GradientY. Where the gradient
// vanishes the normal is 0 (MyDivide's zero rule), so flat regions have
// curvature 0, not NaN. Two passes over the image: the normal into
// `normalX` and `normalY`, then the sum of their derivatives into
// `curvature`. Needs CV_64FC1 and at least 2 x 2.
void Curvature(const cv::Mat& phi, cv::Mat& curvature, cv::Mat& normalX, cv::Mat& normalY) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2 && phi.rows >= 2 && phi.cols >= 2);
    const int R = phi.rows, C = phi.cols;
    normalX.create(phi.size(), CV_64FC1);
    normalY.create(phi.size(), CV_64FC1);
    curvature.create(phi.size(), CV_64FC1);

    for (int i = 0; i < R; ++i) {
        const RowPair y = RowsAround(i, R);
        const double* f = phi.ptr<double>(i);
        const double* above = phi.ptr<double>(y.above);
        const double* below = phi.ptr<double>(y.below);
        double* nx = normalX.ptr<double>(i);
        double* ny = normalY.ptr<double>(i);
        Normal((f[1] - f[0]) * kOneSided, (below[0] - above[0]) * y.scale, nx[0], ny[0]);
        for (int j = 1; j < C - 1; ++j)
            Normal((f[j + 1] - f[j - 1]) * kCentral, (below[j] - above[j]) * y.scale, nx[j],
                   ny[j]);
        Normal((f[C - 1] - f[C - 2]) * kOneSided, (below[C - 1] - above[C - 1]) * y.scale,
               nx[C - 1], ny[C - 1]);
    }

    for (int i = 0; i < R; ++i) {
        const RowPair y = RowsAround(i, R);
        const double* nx = normalX.ptr<double>(i);
        const double* above = normalY.ptr<double>(y.above);
        const double* below = normalY.ptr<double>(y.below);
        double* k = curvature.ptr<double>(i);
        k[0] = (nx[1] - nx[0]) * kOneSided + (below[0] - above[0]) * y.scale;
        for (int j = 1; j < C - 1; ++j)
            k[j] = (nx[j + 1] - nx[j - 1]) * kCentral + (below[j] - above[j]) * y.scale;
        k[C - 1] = (nx[C - 1] - nx[C - 2]) * kOneSided + (below[C - 1] - above[C - 1]) * y.scale;
    }
}

cv::Mat Curvature(const cv::Mat& phi) {
    cv::Mat curvature, normalX, normalY;
    Curvature(phi, curvature, normalX, normalY);
    return curvature;
}

}  // namespace lesion

#include <cmath>

#include <opencv2/core/hal/intrin.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// The derivative rule along one line: the central
// difference (f[k+1] - f[k-1]) * 0.5 inside, the forward difference at the
// first and the backward difference at the last position. The one-sided
// differences are multiplied by 1.0, which is exact, so that one expression
// serves every position.
constexpr double kCentral = 0.5;
constexpr double kOneSided = 1.0;

// The rows differenced across for row i of R rows, and the factor.
struct RowPair {
    int above, below;
    double scale;
};
RowPair RowsAround(int i, int R) {
    if (i == 0) return {0, 1, kOneSided};
    if (i == R - 1) return {R - 2, R - 1, kOneSided};
    return {i - 1, i + 1, kCentral};
}

// Unit normal component: the quotient, 0 where either operand is 0 (a zero
// gradient gives no normal rather than an infinity or NaN).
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

// The unit normal of row i of phi into nx and ny. Interior pixels go two at
// a time through OpenCV's portable vector registers: IEEE
// operations lane by lane, so every lane gives the bits of Normal.
void NormalRow(const cv::Mat& phi, int i, double* nx, double* ny) {
    const int C = phi.cols;
    const RowPair y = RowsAround(i, phi.rows);
    const double* f = phi.ptr<double>(i);
    const double* above = phi.ptr<double>(y.above);
    const double* below = phi.ptr<double>(y.below);

    Normal((f[1] - f[0]) * kOneSided, (below[0] - above[0]) * y.scale, nx[0], ny[0]);
    int j = 1;
#if CV_SIMD128_64F
    const cv::v_float64x2 zero = cv::v_setzero_f64();
    const cv::v_float64x2 xScale = cv::v_setall_f64(kCentral);
    const cv::v_float64x2 yScale = cv::v_setall_f64(y.scale);
    for (; j + 1 < C - 1; j += 2) {
        const cv::v_float64x2 gx = (cv::v_load(f + j + 1) - cv::v_load(f + j - 1)) * xScale;
        const cv::v_float64x2 gy = (cv::v_load(below + j) - cv::v_load(above + j)) * yScale;
        const cv::v_float64x2 magnitude = cv::v_sqrt(gx * gx + gy * gy);
        const cv::v_float64x2 magnitudeNonZero = magnitude != zero;
        cv::v_store(nx + j, cv::v_select((gx != zero) & magnitudeNonZero, gx / magnitude, zero));
        cv::v_store(ny + j, cv::v_select((gy != zero) & magnitudeNonZero, gy / magnitude, zero));
    }
#endif
    for (; j < C - 1; ++j)
        Normal((f[j + 1] - f[j - 1]) * kCentral, (below[j] - above[j]) * y.scale, nx[j], ny[j]);
    Normal((f[C - 1] - f[C - 2]) * kOneSided, (below[C - 1] - above[C - 1]) * y.scale, nx[C - 1],
           ny[C - 1]);
}

}  // namespace

// Divergence of the unit normal, d/dx (phi_x / |grad phi|) + d/dy (phi_y / |grad phi|),
// every derivative by the rule above. Where the gradient vanishes the normal
// is 0, so flat regions have curvature 0, not NaN. The normal is made row by
// row just ahead of the rows of curvature that need it; `normalRows` holds it
// for three rows (6 x cols).
// Needs CV_64FC1 and at least 2 x 2.
void Curvature(const cv::Mat& phi, cv::Mat& curvature, cv::Mat& normalRows) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2 && phi.rows >= 2 && phi.cols >= 2);
    const int R = phi.rows, C = phi.cols;
    curvature.create(phi.size(), CV_64FC1);
    normalRows.create(6, C, CV_64FC1);
    // Row r of the normal lives in ring slot r % 3: nx in row slot, ny in row 3 + slot.
    const auto nxRow = [&](int r) { return normalRows.ptr<double>(r % 3); };
    const auto nyRow = [&](int r) { return normalRows.ptr<double>(3 + r % 3); };

    int normalRowsMade = 0;
    for (int i = 0; i < R; ++i) {
        const RowPair y = RowsAround(i, R);
        for (; normalRowsMade <= y.below; ++normalRowsMade)
            NormalRow(phi, normalRowsMade, nxRow(normalRowsMade), nyRow(normalRowsMade));

        const double* nx = nxRow(i);
        const double* above = nyRow(y.above);
        const double* below = nyRow(y.below);
        double* kappa = curvature.ptr<double>(i);
        kappa[0] = (nx[1] - nx[0]) * kOneSided + (below[0] - above[0]) * y.scale;
        for (int j = 1; j < C - 1; ++j)
            kappa[j] = (nx[j + 1] - nx[j - 1]) * kCentral + (below[j] - above[j]) * y.scale;
        kappa[C - 1] = (nx[C - 1] - nx[C - 2]) * kOneSided + (below[C - 1] - above[C - 1]) * y.scale;
    }
}

}  // namespace lesion

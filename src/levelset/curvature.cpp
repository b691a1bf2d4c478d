#include <cmath>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// sqrt(x^2 + y^2) per pixel, each square rounded on its own. cv::magnitude
// gives this on some processors and fuses x * x + y^2 into one multiply-add
// on others, so its last bits depend on the machine.
cv::Mat GradientMagnitude(const cv::Mat& x, const cv::Mat& y) {
    cv::Mat magnitude(x.size(), CV_64FC1);
    for (int i = 0; i < x.rows; ++i) {
        const double* gx = x.ptr<double>(i);
        const double* gy = y.ptr<double>(i);
        double* m = magnitude.ptr<double>(i);
        for (int j = 0; j < x.cols; ++j) {
            const double squareX = gx[j] * gx[j];
            const double squareY = gy[j] * gy[j];
            m[j] = std::sqrt(squareX + squareY);
        }
    }
    return magnitude;
}

}  // namespace

// Divergence of the unit normal, d/dx (phi_x / |grad phi|) + d/dy (phi_y / |grad phi|).
// Where the gradient vanishes the normal is 0 (MyDivide's zero rule), so flat
// regions have curvature 0, not NaN. Needs CV_64FC1 and at least 2 x 2.
cv::Mat Curvature(const cv::Mat& phi) {
    const cv::Mat phiX = GradientX(phi);
    const cv::Mat phiY = GradientY(phi);
    const cv::Mat magnitude = GradientMagnitude(phiX, phiY);
    const cv::Mat normalX = MyDivide(phiX, magnitude);
    const cv::Mat normalY = MyDivide(phiY, magnitude);
    cv::Mat curvature = GradientX(normalX) + GradientY(normalY);
    return curvature;
}

}  // namespace lesion

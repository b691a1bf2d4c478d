#include "levelset/levelset.hpp"

namespace lesion {

// Divergence of the unit normal, d/dx (phi_x / |grad phi|) + d/dy (phi_y / |grad phi|).
// Where the gradient vanishes the normal is 0 (MyDivide's zero rule), so flat
// regions have curvature 0, not NaN. Needs CV_64FC1 and at least 2 x 2.
cv::Mat Curvature(const cv::Mat& phi) {
    const cv::Mat phiX = GradientX(phi);
    const cv::Mat phiY = GradientY(phi);
    cv::Mat magnitude;
    cv::magnitude(phiX, phiY, magnitude);
    const cv::Mat normalX = MyDivide(phiX, magnitude);
    const cv::Mat normalY = MyDivide(phiY, magnitude);
    cv::Mat curvature = GradientX(normalX) + GradientY(normalY);
    return curvature;
}

}  // namespace lesion

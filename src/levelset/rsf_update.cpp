#include <cstddef>
#include <cstring>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {
// pi as the Dirac function takes it, and 2 divided by that same value (not
// the exact 2/pi): the smoothed Heaviside therefore overshoots [0, 1] by
// about 5.7e-10 at its ends.
constexpr double kPi = 3.14159265;
constexpr double kTwoOverPi = 0.6366197730950255;

// The loops below spell out, element by element, what the image library's
// matrix expressions compute, with one rounding per operation:
//  - a matrix times a scalar s is x * s + 0.0 (the added zero turns -0 into
//    +0, as the library's scaling does; for s = 1 and s = -1 it is exactly
//    x + 0 and 0 - x, the forms the library uses there);
//  - a scalar divided by a matrix is s / x (an infinity or NaN where x is 0);
//  - products, sums, differences and quotients of two matrices are the
//    plain IEEE operations.
inline double Scaled(double x, double s) { return x * s + 0.0; }

void RequireLevelSet(const cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
}

// delta at one value of phi: phi^2, then eps^2 added, then the scale divided
// by the sum.
inline double DiracAt(double phi, double diracScale, double epsilonSquared) {
    const double phiSquared = phi * phi;
    const double denominator = phiSquared + epsilonSquared;
    return diracScale / denominator;
}

// The constants of the Euler step.
struct StepWeights {
    double diracScale, epsilonSquared, nu, timestep, mu;
};

// The Euler step on one row of phi, in place: delta from the row's own
// values, then
//   phi += dt * ((nu * (delta * kappa) + mu * (lap - kappa)) + -1 * (delta * e)),
// each product and sum rounded on its own in this order.
void EulerStepRow(double* p, const double* kappa, const double* force, const double* laplacian,
                  int cols, const StepWeights& k) {
    for (int j = 0; j < cols; ++j) {
        const double delta = DiracAt(p[j], k.diracScale, k.epsilonSquared);
        const double diracForce = delta * force[j];
        const double dataTerm = Scaled(diracForce, -1.0);
        const double laplacianMinusCurvature = laplacian[j] - kappa[j];
        const double regularisationTerm = Scaled(laplacianMinusCurvature, k.mu);
        const double diracCurvature = delta * kappa[j];
        const double lengthTerm = Scaled(diracCurvature, k.nu);
        const double internalTerms = lengthTerm + regularisationTerm;
        const double allTerms = internalTerms + dataTerm;
        const double increment = Scaled(allTerms, k.timestep);
        p[j] = p[j] + increment;
    }
}

}  // namespace

// delta = (eps / pi) / (eps^2 + phi^2): the two scalars first, then phi^2,
// then eps^2 added, then the first scalar divided by every element.
void SmoothedDirac(const cv::Mat& phi, double epsilon, cv::Mat& dirac) {
    RequireLevelSet(phi);
    const double diracScale = epsilon / kPi;
    const double epsilonSquared = epsilon * epsilon;
    dirac.create(phi.size(), CV_64FC1);
    for (int i = 0; i < phi.rows; ++i) {
        const double* p = phi.ptr<double>(i);
        double* d = dirac.ptr<double>(i);
        for (int j = 0; j < phi.cols; ++j) d[j] = DiracAt(p[j], diracScale, epsilonSquared);
    }
}

cv::Mat SmoothedDirac(const cv::Mat& phi, double epsilon) {
    cv::Mat dirac;
    SmoothedDirac(phi, epsilon, dirac);
    return dirac;
}

// H = 0.5 (1 + (2/pi) atan(phi / eps)), phi / eps formed as phi scaled by
// 1/eps, the arctangent taken by ElementwiseAtan, every step rounded on its
// own. Row by row, so that each row's three steps run while it is in cache.
void SmoothedHeaviside(const cv::Mat& phi, double epsilon, cv::Mat& heaviside) {
    RequireLevelSet(phi);
    const double inverseEpsilon = 1.0 / epsilon;
    heaviside.create(phi.size(), CV_64FC1);
    for (int i = 0; i < phi.rows; ++i) {
        const double* p = phi.ptr<double>(i);
        double* h = heaviside.ptr<double>(i);
        for (int j = 0; j < phi.cols; ++j) h[j] = Scaled(p[j], inverseEpsilon);
        ElementwiseAtanRow(h, h, phi.cols);
        for (int j = 0; j < phi.cols; ++j) {
            const double scaledArctangent = Scaled(h[j], kTwoOverPi);
            const double shiftedArctangent = scaledArctangent + 1.0;
            h[j] = Scaled(shiftedArctangent, 0.5);
        }
    }
}

cv::Mat SmoothedHeaviside(const cv::Mat& phi, double epsilon) {
    cv::Mat heaviside;
    SmoothedHeaviside(phi, epsilon, heaviside);
    return heaviside;
}

// One explicit Euler step of the region-scalable fitting model:
//   phi += dt * (nu * delta(phi) * kappa + mu * (lap(phi) - kappa) - delta(phi) * e),
// with delta and H smoothed over width epsilon, kappa the curvature and e the
// data force of the local fits. The boundary condition is applied to phi
// first and every term reads phi after it. phi is updated in its own pixels
// and a header on them is returned. The intermediates live in `workspace`.
//
// delta and the Laplacian are taken row by row inside the Euler step, from
// phi as it stood before the step (the row above is kept aside before it is
// overwritten), with the arithmetic of SmoothedDirac and FivePointLaplacian.
// Every scaled product is rounded before it is added (no multiply-add): the
// steps must round the same on every processor.
cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon, RsfWorkspace& workspace) {
    RsfWorkspace& w = workspace;
    phi = ApplyNeumannBoundary(phi);  // also ensures CV_64FC1 and at least 3 x 3
    Curvature(phi, w.curvature, w.normalRows);
    SmoothedHeaviside(phi, epsilon, w.heaviside);
    LocalFits(window, image, windowedImage, windowMass, w.heaviside, w.f1, w.f2, w.scratch,
              w.convolution);
    // The force takes f1's pixels, and H's serve as scratch: both are done with.
    cv::Mat& force = w.f1;
    DataForce(image, window, windowMass, w.f1, w.f2, lambda1, lambda2, force, w.scratch,
              w.heaviside, w.convolution);

    const int R = phi.rows, C = phi.cols;
    CV_Assert(w.curvature.size() == phi.size() && force.size() == phi.size());
    w.rows.create(2, C, CV_64FC1);
    double* laplacian = w.rows.ptr<double>(0);
    double* rowAbove = w.rows.ptr<double>(1);  // row i - 1 before the step
    const StepWeights k{epsilon / kPi, epsilon * epsilon, nu, timestep, mu};
    for (int i = 0; i < R; ++i) {
        double* row = phi.ptr<double>(i);
        // The border rule mirrors row -1 to row 1 and row R to row R - 2.
        const double* up = i == 0 ? phi.ptr<double>(1) : rowAbove;
        const double* down = i == R - 1 ? rowAbove : phi.ptr<double>(i + 1);
        FivePointLaplacianRow(up, row, down, C, laplacian);
        std::memcpy(rowAbove, row, sizeof(double) * static_cast<std::size_t>(C));
        EulerStepRow(row, w.curvature.ptr<double>(i), force.ptr<double>(i), laplacian, C, k);
    }
    return phi;
}

cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon) {
    RsfWorkspace workspace;
    return RsfUpdate(phi, image, window, windowedImage, windowMass, nu, timestep, mu, lambda1,
                     lambda2, epsilon, workspace);
}

}  // namespace lesion

#include <cstddef>
#include <cstring>

#include "levelset/levelset.hpp"
#include "levelset/scaled.hpp"

namespace lesion {

namespace {
// pi as the Dirac function takes it, and 2 divided by that same value (not
// the exact 2/pi): the smoothed Heaviside therefore overshoots [0, 1] by
// about 5.7e-10 at its ends.
constexpr double kPi = 3.14159265;
constexpr double kTwoOverPi = 0.6366197730950255;

// The loops below spell out, element by element, what OpenCV's
// matrix expressions compute, with one rounding per operation:
//  - a matrix times a scalar s is Scaled(x, s);
//  - a scalar divided by a matrix is s / x (an infinity or NaN where x is 0);
//  - products, sums, differences and quotients of two matrices are the
//    plain IEEE operations.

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
                  int cols, const StepWeights& weights) {
    for (int j = 0; j < cols; ++j) {
        const double delta = DiracAt(p[j], weights.diracScale, weights.epsilonSquared);
        const double diracForce = delta * force[j];
        const double dataTerm = Scaled(diracForce, -1.0);
        const double laplacianMinusCurvature = laplacian[j] - kappa[j];
        const double regularisationTerm = Scaled(laplacianMinusCurvature, weights.mu);
        const double diracCurvature = delta * kappa[j];
        const double lengthTerm = Scaled(diracCurvature, weights.nu);
        const double internalTerms = lengthTerm + regularisationTerm;
        const double allTerms = internalTerms + dataTerm;
        const double increment = Scaled(allTerms, weights.timestep);
        p[j] = p[j] + increment;
    }
}

}  // namespace

// H = 0.5 (1 + (2/pi) atan(phi / eps)), phi / eps formed as phi scaled by
// 1/eps, the arctangent taken by ElementwiseAtanRow, every step rounded on its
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

// One explicit Euler step of the region-scalable fitting model:
//   phi += dt * (nu * delta(phi) * kappa + mu * (lap(phi) - kappa) - delta(phi) * e),
// with delta and H smoothed over width epsilon, kappa the curvature and e the
// data force of the local fits. The boundary condition is applied to phi
// first and every term reads phi after it. phi is updated in its own pixels.
// The intermediates live in `workspace`.
//
// delta and the Laplacian are taken row by row inside the Euler step, from
// phi as it stood before the step (the row above is kept aside before it is
// overwritten): delta = (eps / pi) / (eps^2 + phi^2), the two scalars first,
// then phi^2, then eps^2 added, then the first scalar divided by the sum.
// Every scaled product is rounded before it is added (no multiply-add): the
// steps must round the same on every processor.
void RsfUpdate(cv::Mat& phi, RsfFixedTerms& fixed, const RsfParameters& parameters,
               RsfWorkspace& workspace) {
    ApplyNeumannBoundary(phi);  // also ensures CV_64FC1 and at least 3 x 3
    CV_Assert(fixed.image.size() == phi.size());
    Curvature(phi, workspace.curvature, workspace.normalRows);
    SmoothedHeaviside(phi, parameters.epsilon, workspace.heaviside);
    LocalFits(fixed, workspace.heaviside, workspace.f1, workspace.f2, workspace.scratch);
    // The force takes f1's pixels, and H's serve as scratch: both are done with.
    cv::Mat& force = workspace.f1;
    DataForce(fixed, workspace.f1, workspace.f2, parameters.lambda1, parameters.lambda2, force,
              workspace.scratch, workspace.heaviside);

    const int R = phi.rows, C = phi.cols;
    CV_Assert(workspace.curvature.size() == phi.size() && force.size() == phi.size());
    workspace.rows.create(2, C, CV_64FC1);
    double* laplacian = workspace.rows.ptr<double>(0);
    double* rowAbove = workspace.rows.ptr<double>(1);  // row i - 1 before the step
    const double epsilon = parameters.epsilon;
    const StepWeights weights{epsilon / kPi, epsilon * epsilon, parameters.nu,
                              parameters.timestep, parameters.mu};
    for (int i = 0; i < R; ++i) {
        double* row = phi.ptr<double>(i);
        // The border rule mirrors row -1 to row 1 and row R to row R - 2.
        const double* up = i == 0 ? phi.ptr<double>(1) : rowAbove;
        const double* down = i == R - 1 ? rowAbove : phi.ptr<double>(i + 1);
        FivePointLaplacianRow(up, row, down, C, laplacian);
        std::memcpy(rowAbove, row, sizeof(double) * static_cast<std::size_t>(C));
        EulerStepRow(row, workspace.curvature.ptr<double>(i), force.ptr<double>(i), laplacian, C,
                     weights);
    }
}

}  // namespace lesion

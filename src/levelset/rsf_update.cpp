#include <cstddef>
#include <cstring>

#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

namespace {

void RequireLevelSet(const cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
}

}  // namespace

// H = 0.5 (1 + (2/pi) atan(phi / eps)), phi / eps formed as phi scaled by
// 1/eps, every step rounded on its own (the rows' heaviside).
void SmoothedHeaviside(const cv::Mat& phi, double epsilon, cv::Mat& heaviside, SimdPath path) {
    RequireLevelSet(phi);
    const double inverseEpsilon = 1.0 / epsilon;
    heaviside.create(phi.size(), CV_64FC1);
    const rows::ElementwiseRows& lanes = rows::RowsFor(path);
    for (int i = 0; i < phi.rows; ++i)
        lanes.heaviside(phi.ptr<double>(i), inverseEpsilon, phi.cols, heaviside.ptr<double>(i));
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
// overwritten): delta = (eps / pi) / (eps^2 + phi^2), the two scalars first
// (the rows' eulerStep takes the rest). Every scaled product is rounded
// before it is added (no multiply-add): the steps must round the same on
// every processor.
void RsfUpdate(cv::Mat& phi, RsfFixedTerms& fixed, const RsfParameters& parameters,
               RsfWorkspace& workspace) {
    ApplyNeumannBoundary(phi);  // also ensures CV_64FC1 and at least 3 x 3
    CV_Assert(fixed.image.size() == phi.size());
    Curvature(phi, workspace.curvature, workspace.normalRows, fixed.path);
    SmoothedHeaviside(phi, parameters.epsilon, workspace.heaviside, fixed.path);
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
    const rows::EulerWeights weights{epsilon / rows::kPi, epsilon * epsilon, parameters.nu,
                                     parameters.timestep, parameters.mu};
    const rows::ElementwiseRows& lanes = rows::RowsFor(fixed.path);
    for (int i = 0; i < R; ++i) {
        double* row = phi.ptr<double>(i);
        // The border rule mirrors row -1 to row 1 and row R to row R - 2.
        const double* up = i == 0 ? phi.ptr<double>(1) : rowAbove;
        const double* down = i == R - 1 ? rowAbove : phi.ptr<double>(i + 1);
        lanes.laplacian(up, row, down, C, laplacian);
        std::memcpy(rowAbove, row, sizeof(double) * static_cast<std::size_t>(C));
        lanes.eulerStep(row, workspace.curvature.ptr<double>(i), force.ptr<double>(i), laplacian, C,
                        weights);
    }
}

}  // namespace lesion

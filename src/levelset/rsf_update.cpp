#include <opencv2/core/hal/intrin.hpp>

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
//  - a scalar divided by a matrix is s / x, and 0 where x is 0;
//  - products, sums, differences and quotients of two matrices are the
//    plain IEEE operations.
inline double Scaled(double x, double s) { return x * s + 0.0; }
inline double Reciprocal(double s, double x) { return x != 0.0 ? s / x : 0.0; }

void RequireLevelSet(const cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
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
        int j = 0;
#if CV_SIMD128_64F
        // Two at a time in the image library's portable vector registers, lane
        // by lane the same IEEE operations as below.
        const cv::v_float64x2 zero = cv::v_setzero_f64();
        const cv::v_float64x2 scale = cv::v_setall_f64(diracScale);
        const cv::v_float64x2 offset = cv::v_setall_f64(epsilonSquared);
        for (; j + 1 < phi.cols; j += 2) {
            const cv::v_float64x2 value = cv::v_load(p + j);
            const cv::v_float64x2 denominator = value * value + offset;
            cv::v_store(d + j, cv::v_select(denominator != zero, scale / denominator, zero));
        }
#endif
        for (; j < phi.cols; ++j) {
            const double phiSquared = p[j] * p[j];
            const double denominator = phiSquared + epsilonSquared;
            d[j] = Reciprocal(diracScale, denominator);
        }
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
        cv::Mat row = heaviside.row(i);
        double* h = row.ptr<double>();
        for (int j = 0; j < phi.cols; ++j) h[j] = Scaled(p[j], inverseEpsilon);
        ElementwiseAtan(row, row);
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
// Every scaled product is rounded before it is added (no multiply-add): the
// steps must round the same on every processor.
cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon, RsfWorkspace& workspace) {
    RsfWorkspace& w = workspace;
    phi = ApplyNeumannBoundary(phi);
    Curvature(phi, w.curvature, w.normalRows);

    SmoothedDirac(phi, epsilon, w.dirac);
    SmoothedHeaviside(phi, epsilon, w.heaviside);

    LocalFits(window, image, windowedImage, windowMass, w.heaviside, w.f1, w.f2, w.scratch1);
    DataForce(image, window, windowMass, w.f1, w.f2, lambda1, lambda2, w.force, w.scratch1,
              w.scratch2);

    FivePointLaplacian(phi, w.laplacian);  // cv::Laplacian, ksize 1, BORDER_DEFAULT

    CV_Assert(w.laplacian.size() == phi.size() && w.force.size() == phi.size());
    for (int i = 0; i < phi.rows; ++i) {
        double* p = phi.ptr<double>(i);
        const double* delta = w.dirac.ptr<double>(i);
        const double* kappa = w.curvature.ptr<double>(i);
        const double* force = w.force.ptr<double>(i);
        const double* laplacian = w.laplacian.ptr<double>(i);
        for (int j = 0; j < phi.cols; ++j) {
            const double diracForce = delta[j] * force[j];
            const double dataTerm = Scaled(diracForce, -1.0);
            const double laplacianMinusCurvature = laplacian[j] - kappa[j];
            const double regularisationTerm = Scaled(laplacianMinusCurvature, mu);
            const double diracCurvature = delta[j] * kappa[j];
            const double lengthTerm = Scaled(diracCurvature, nu);
            const double internalTerms = lengthTerm + regularisationTerm;
            const double allTerms = internalTerms + dataTerm;
            const double increment = Scaled(allTerms, timestep);
            p[j] = p[j] + increment;
        }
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

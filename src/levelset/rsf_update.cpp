#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {
// pi as the Dirac function takes it, and 2 divided by that same value (not
// the exact 2/pi): the smoothed Heaviside therefore overshoots [0, 1] by
// about 5.7e-10 at its ends.
constexpr double kPi = 3.14159265;
constexpr double kTwoOverPi = 0.6366197730950255;
}  // namespace

// delta = (eps / pi) / (eps^2 + phi^2): the two scalars first, then phi^2,
// then eps^2 added, then the first scalar divided by every element.
cv::Mat SmoothedDirac(const cv::Mat& phi, double epsilon) {
    const double diracScale = epsilon / kPi;
    const double epsilonSquared = epsilon * epsilon;
    const cv::Mat phiSquared = phi.mul(phi);
    const cv::Mat denominator = phiSquared + epsilonSquared;
    cv::Mat dirac = diracScale / denominator;
    return dirac;
}

// H = 0.5 (1 + (2/pi) atan(phi / eps)), phi / eps formed as phi scaled by 1/eps.
// Each step is a matrix of its own (see RsfUpdate).
cv::Mat SmoothedHeaviside(const cv::Mat& phi, double epsilon) {
    const cv::Mat arctangent = ElementwiseAtan(phi / epsilon);
    const cv::Mat scaledArctangent = kTwoOverPi * arctangent;
    const cv::Mat shiftedArctangent = scaledArctangent + 1.0;
    cv::Mat heaviside = 0.5 * shiftedArctangent;
    return heaviside;
}

// One explicit Euler step of the region-scalable fitting model:
//   phi += dt * (nu * delta(phi) * kappa + mu * (lap(phi) - kappa) - delta(phi) * e),
// with delta and H smoothed over width epsilon, kappa the curvature and e the
// data force of the local fits. The boundary condition is applied to phi
// first and every term reads phi after it. phi is updated in its own pixels
// and a header on them is returned.
//
// Every scaled product is made into a matrix of its own before it is added:
// the image library fuses "scale then add" into one multiply-add on some
// processors and not on others, and the steps must round the same everywhere.
cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon) {
    phi = ApplyNeumannBoundary(phi);
    const cv::Mat curvature = Curvature(phi);

    const cv::Mat dirac = SmoothedDirac(phi, epsilon);
    const cv::Mat heaviside = SmoothedHeaviside(phi, epsilon);

    const std::pair<cv::Mat, cv::Mat> fits =
        LocalFits(window, image, windowedImage, windowMass, heaviside);
    const cv::Mat force = DataForce(image, window, windowMass, fits.first,
                                    fits.second, lambda1, lambda2);
    const cv::Mat diracForce = dirac.mul(force);
    const cv::Mat dataTerm = -1.0 * diracForce;

    cv::Mat laplacian;
    cv::Laplacian(phi, laplacian, CV_64F, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
    const cv::Mat laplacianMinusCurvature = laplacian - curvature;
    const cv::Mat regularisationTerm = mu * laplacianMinusCurvature;

    const cv::Mat diracCurvature = dirac.mul(curvature);
    const cv::Mat lengthTerm = nu * diracCurvature;

    const cv::Mat internalTerms = lengthTerm + regularisationTerm;
    const cv::Mat allTerms = internalTerms + dataTerm;
    const cv::Mat increment = timestep * allTerms;
    phi += increment;
    return phi;
}

}  // namespace lesion

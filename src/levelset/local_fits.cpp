#include "levelset/levelset.hpp"

namespace lesion {

// Window-weighted means of the image on the positive side (weights H) and the
// negative side (weights 1 - H) of the level-set function. The negative side
// is taken from the fixed window sums minus the positive side, so it costs no
// convolution of its own. Denominators are not guarded.
std::pair<cv::Mat, cv::Mat> LocalFits(const cv::Mat& window, const cv::Mat& image,
                                      const cv::Mat& windowedImage,
                                      const cv::Mat& windowMass,
                                      const cv::Mat& heaviside) {
    const cv::Mat imageH = image.mul(heaviside);
    const cv::Mat windowedH = Conv2Same(heaviside, window);
    const cv::Mat windowedImageH = Conv2Same(imageH, window);

    cv::Mat f1 = windowedImageH / windowedH;
    const cv::Mat outsideImage = windowedImage - windowedImageH;
    const cv::Mat outsideMass = windowMass - windowedH;
    cv::Mat f2 = outsideImage / outsideMass;
    return {f1, f2};
}

// e = lambda1 * e1 - lambda2 * e2 with ek(x) = sum over y of K(y - x) (I(x) - fk(y))^2,
// expanded as (lambda1 - lambda2) KONE I^2 + K * S2 - 2 I (K * S1), which holds
// for the symmetric window with sums that stop at the image border.
//
// Every scaled product is made into a matrix of its own before it is added:
// the image library fuses "scale then add" into one multiply-add on some
// processors and not on others.
cv::Mat DataForce(const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowMass, const cv::Mat& f1,
                  const cv::Mat& f2, double lambda1, double lambda2) {
    const cv::Mat weightedF1 = lambda1 * f1;
    const cv::Mat weightedF2 = lambda2 * f2;

    const cv::Mat weightedSquareF1 = weightedF1.mul(f1);
    const cv::Mat weightedSquareF2 = weightedF2.mul(f2);
    const cv::Mat squareDifference = weightedSquareF1 - weightedSquareF2;  // S2
    const cv::Mat difference = weightedF1 - weightedF2;                    // S1

    const cv::Mat windowedDifference = Conv2Same(difference, window);  // C1
    const cv::Mat imageTimesC1 = image.mul(windowedDifference);
    const cv::Mat crossTerm = 2.0 * imageTimesC1;  // T
    const cv::Mat windowedSquareDifference = Conv2Same(squareDifference, window);  // C2

    const double weightDifference = lambda1 - lambda2;
    const cv::Mat massTerm = weightDifference * windowMass;
    const cv::Mat massTimesImage = massTerm.mul(image);
    const cv::Mat massTimesImageSquared = massTimesImage.mul(image);
    const cv::Mat withSquares = massTimesImageSquared + windowedSquareDifference;
    cv::Mat force = withSquares - crossTerm;
    return force;
}

}  // namespace lesion

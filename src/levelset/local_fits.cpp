#include <initializer_list>

#include "levelset/levelset.hpp"
#include "levelset/scaled.hpp"

namespace lesion {

namespace {

void RequireSameDoubles(const cv::Mat& reference, std::initializer_list<const cv::Mat*> others) {
    CV_Assert(reference.type() == CV_64FC1 && reference.dims == 2);
    for (const cv::Mat* m : others)
        CV_Assert(m->type() == CV_64FC1 && m->dims == 2 && m->size() == reference.size());
}

}  // namespace

// Window-weighted means of the image on the positive side (weights H) and the
// negative side (weights 1 - H) of the level-set function. The negative side
// is taken from the fixed window sums minus the positive side, so it costs no
// convolution of its own. Denominators are not guarded. `scratch` holds the
// windowed I * H; f1 holds I * H before it holds the fit, f2 the windowed H.
void LocalFits(RsfFixedTerms& fixed, const cv::Mat& heaviside, cv::Mat& f1, cv::Mat& f2,
               cv::Mat& scratch) {
    const cv::Mat& image = fixed.image;
    RequireSameDoubles(image, {&fixed.windowedImage, &fixed.windowMass, &heaviside});
    const int rows = image.rows, cols = image.cols;

    f1.create(image.size(), CV_64FC1);
    for (int i = 0; i < rows; ++i) {
        const double* in = image.ptr<double>(i);
        const double* h = heaviside.ptr<double>(i);
        double* imageH = f1.ptr<double>(i);
        for (int j = 0; j < cols; ++j) imageH[j] = in[j] * h[j];
    }
    fixed.convolution.Apply(heaviside, f2);  // KH
    fixed.convolution.Apply(f1, scratch);    // KIH
    CV_Assert(f2.size() == image.size() && scratch.size() == image.size());

    for (int i = 0; i < rows; ++i) {
        const double* windowedI = fixed.windowedImage.ptr<double>(i);
        const double* mass = fixed.windowMass.ptr<double>(i);
        const double* windowedImageH = scratch.ptr<double>(i);
        double* fit1 = f1.ptr<double>(i);
        double* fit2 = f2.ptr<double>(i);  // KH until overwritten
        for (int j = 0; j < cols; ++j) {
            const double windowedH = fit2[j];
            fit1[j] = windowedImageH[j] / windowedH;
            const double outsideImage = windowedI[j] - windowedImageH[j];
            const double outsideMass = mass[j] - windowedH;
            fit2[j] = outsideImage / outsideMass;
        }
    }
}

// e = lambda1 * e1 - lambda2 * e2 with ek(x) = sum over y of K(y - x) (I(x) - fk(y))^2,
// expanded as (lambda1 - lambda2) KONE I^2 + K * S2 - 2 I (K * S1), which holds
// for the symmetric window with sums that stop at the image border.
//
// Every scaled product is rounded before it is added (no multiply-add), so
// the force rounds the same on every processor. `scratch1` holds S1, then
// K * S2; `scratch2` holds S2; `force` holds K * S1 before the force, so it
// may be f1 or f2, which are read only in the first pass.
void DataForce(RsfFixedTerms& fixed, const cv::Mat& f1, const cv::Mat& f2, double lambda1,
               double lambda2, cv::Mat& force, cv::Mat& scratch1, cv::Mat& scratch2) {
    const cv::Mat& image = fixed.image;
    RequireSameDoubles(image, {&fixed.windowMass, &f1, &f2});
    const int rows = image.rows, cols = image.cols;

    scratch1.create(image.size(), CV_64FC1);
    scratch2.create(image.size(), CV_64FC1);
    for (int i = 0; i < rows; ++i) {
        const double* fit1 = f1.ptr<double>(i);
        const double* fit2 = f2.ptr<double>(i);
        double* difference = scratch1.ptr<double>(i);
        double* squareDifference = scratch2.ptr<double>(i);
        for (int j = 0; j < cols; ++j) {
            const double weightedF1 = Scaled(fit1[j], lambda1);
            const double weightedF2 = Scaled(fit2[j], lambda2);
            const double weightedSquareF1 = weightedF1 * fit1[j];
            const double weightedSquareF2 = weightedF2 * fit2[j];
            squareDifference[j] = weightedSquareF1 - weightedSquareF2;  // S2
            difference[j] = weightedF1 - weightedF2;                    // S1
        }
    }

    fixed.convolution.Apply(scratch1, force);     // C1
    fixed.convolution.Apply(scratch2, scratch1);  // C2
    CV_Assert(force.size() == image.size() && scratch1.size() == image.size());

    const double weightDifference = lambda1 - lambda2;
    for (int i = 0; i < rows; ++i) {
        const double* in = image.ptr<double>(i);
        const double* mass = fixed.windowMass.ptr<double>(i);
        const double* windowedSquareDifference = scratch1.ptr<double>(i);
        double* e = force.ptr<double>(i);  // C1 until overwritten
        for (int j = 0; j < cols; ++j) {
            const double imageTimesC1 = in[j] * e[j];
            const double crossTerm = Scaled(imageTimesC1, 2.0);  // T
            const double massTerm = Scaled(mass[j], weightDifference);
            const double massTimesImage = massTerm * in[j];
            const double massTimesImageSquared = massTimesImage * in[j];
            const double withSquares = massTimesImageSquared + windowedSquareDifference[j];
            e[j] = withSquares - crossTerm;
        }
    }
}

}  // namespace lesion

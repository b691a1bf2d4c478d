#include <initializer_list>

#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

namespace {

void RequireSameDoubles(const cv::Mat& reference, std::initializer_list<const cv::Mat*> others) {
    CV_Assert(reference.type() == CV_64FC1 && reference.dims == 2);
    for (const cv::Mat* m : others)
        CV_Assert(m->type() == CV_64FC1 && m->dims == 2 && m->size() == reference.size());
}

}  // namespace

// Window-weighted means of the image on the positive side (weights H) and the
// negative side (weights 1 - H) of the level-set function, the negative side
// from the fixed window sums (the rows' fits). `scratch` holds the windowed
// I * H; f1 holds I * H before it holds the fit, f2 the windowed H.
void LocalFits(RsfFixedTerms& fixed, const cv::Mat& heaviside, cv::Mat& f1, cv::Mat& f2,
               cv::Mat& scratch) {
    const cv::Mat& image = fixed.image;
    RequireSameDoubles(image, {&fixed.windowedImage, &fixed.windowMass, &heaviside});
    const int rows = image.rows, cols = image.cols;
    const rows::ElementwiseRows& lanes = rows::RowsFor(fixed.path);

    f1.create(image.size(), CV_64FC1);
    for (int i = 0; i < rows; ++i)
        lanes.product(image.ptr<double>(i), heaviside.ptr<double>(i), cols, f1.ptr<double>(i));
    fixed.convolution.Apply(heaviside, f2);  // KH
    fixed.convolution.Apply(f1, scratch);    // KIH
    CV_Assert(f2.size() == image.size() && scratch.size() == image.size());

    for (int i = 0; i < rows; ++i)
        lanes.fits(fixed.windowedImage.ptr<double>(i), fixed.windowMass.ptr<double>(i),
                   scratch.ptr<double>(i), cols, f1.ptr<double>(i), f2.ptr<double>(i));
}

// e = lambda1 * e1 - lambda2 * e2 with ek(x) = sum over y of K(y - x) (I(x) - fk(y))^2,
// expanded as (lambda1 - lambda2) KONE I^2 + K * S2 - 2 I (K * S1), which holds
// for the symmetric window with sums that stop at the image border (the
// rows' forceSums and force).
//
// `scratch1` holds S1, then K * S2; `scratch2` holds S2; `force` holds K * S1
// before the force, so it may be f1 or f2, which are read only in the first
// pass.
void DataForce(RsfFixedTerms& fixed, const cv::Mat& f1, const cv::Mat& f2, double lambda1,
               double lambda2, cv::Mat& force, cv::Mat& scratch1, cv::Mat& scratch2) {
    const cv::Mat& image = fixed.image;
    RequireSameDoubles(image, {&fixed.windowMass, &f1, &f2});
    const int rows = image.rows, cols = image.cols;
    const rows::ElementwiseRows& lanes = rows::RowsFor(fixed.path);

    scratch1.create(image.size(), CV_64FC1);
    scratch2.create(image.size(), CV_64FC1);
    for (int i = 0; i < rows; ++i)
        lanes.forceSums(f1.ptr<double>(i), f2.ptr<double>(i), lambda1, lambda2, cols,
                        scratch1.ptr<double>(i), scratch2.ptr<double>(i));

    fixed.convolution.Apply(scratch1, force);     // C1
    fixed.convolution.Apply(scratch2, scratch1);  // C2
    CV_Assert(force.size() == image.size() && scratch1.size() == image.size());

    const double weightDifference = lambda1 - lambda2;
    for (int i = 0; i < rows; ++i)
        lanes.force(image.ptr<double>(i), fixed.windowMass.ptr<double>(i), scratch1.ptr<double>(i),
                    weightDifference, cols, force.ptr<double>(i));
}

}  // namespace lesion

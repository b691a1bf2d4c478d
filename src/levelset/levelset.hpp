// Region-scalable-fitting level-set evolution, in double precision.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include <opencv2/core.hpp>

namespace lesion {

// The library's own failure. The entry point turns it, like every other
// exception, into the result 0.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Same-size true convolution (kernel mirrored, centre at floor(k/2)), zero
// padding outside the image. Result has the image's size and depth.
cv::Mat Conv2Same(const cv::Mat& image, const cv::Mat& kernel);

// Conv2Same(image, kernel, result) for one image size and one kernel, with
// everything that does not depend on the image made once: filter2D's
// transform tiling, the kernel's spectrum, the transform plans and the tile
// buffer. The same bits as Conv2Same; other sizes or types, results that
// share pixels with the image, kernels that filter2D sums directly and
// OpenCV versions whose tiling it does not follow all go to Conv2Same.
class WindowConvolution {
public:
    WindowConvolution(cv::Size imageSize, const cv::Mat& kernel);
    ~WindowConvolution();
    WindowConvolution(WindowConvolution&&) noexcept;
    WindowConvolution& operator=(WindowConvolution&&) noexcept;

    // `result` is reused when it has the image's size and type.
    void Apply(const cv::Mat& image, cv::Mat& result);
    // False where every call goes to Conv2Same.
    bool UsesTransforms() const;

private:
    struct Layout;
    cv::Mat kernel_;
    std::unique_ptr<Layout> layout_;
};

// Positive-side fit f1 and negative-side fit f2 (in that order).
std::pair<cv::Mat, cv::Mat> LocalFits(const cv::Mat& window, const cv::Mat& image,
                                      const cv::Mat& windowedImage,
                                      const cv::Mat& windowMass,
                                      const cv::Mat& heaviside);

// Fitting force lambda1 * e1 - lambda2 * e2.
cv::Mat DataForce(const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowMass, const cv::Mat& f1,
                  const cv::Mat& f2, double lambda1, double lambda2);

// Finite-difference operators on CV_64FC1 images of at least 3 x 3.
cv::Mat ApplyNeumannBoundary(cv::Mat& phi);
cv::Mat GradientX(const cv::Mat& image);
cv::Mat GradientY(const cv::Mat& image);
// a / b element-wise, 0 wherever either operand is 0. Throws Error on a
// size mismatch.
cv::Mat MyDivide(const cv::Mat& a, const cv::Mat& b);
cv::Mat Curvature(const cv::Mat& phi);

// Element-wise double-precision arctangent of a CV_64FC1 matrix.
cv::Mat ElementwiseAtan(cv::Mat image);

// Smoothed Dirac (eps / pi) / (eps^2 + phi^2) and smoothed Heaviside
// 0.5 (1 + (2 / pi) atan(phi / eps)) of a CV_64FC1 level-set function, with
// pi taken as 3.14159265 in both.
cv::Mat SmoothedDirac(const cv::Mat& phi, double epsilon);
cv::Mat SmoothedHeaviside(const cv::Mat& phi, double epsilon);

// One explicit RSF step; updates `phi` in place and returns a header on it.
cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon);

// Negative-side weight and window scale chosen from the mean grey level
// under the initial mask.
struct RsfWeights {
    double lambda2;
    double sigma;
};
RsfWeights ChooseRsfWeights(float meanGrey);

// Normalised square Gaussian window of size 2 * round(2 sigma) + 1.
cv::Mat GaussianWindow(double sigma);

// Mean of the 8-bit grey values where the 8-bit mask is exactly 255, as the
// float quotient of the sum and the count; NaN when no pixel is 255. Both
// single-channel and of one size.
float MeanGreyUnderMask(const cv::Mat& grey, const cv::Mat& mask);

// 255 where the CV_64FC1 level-set function is <= 0 (inside), 0 elsewhere
// (a NaN too). CV_8UC1 of phi's size.
cv::Mat EvolvedMask(const cv::Mat& phi);

// 15 RSF steps from the initial mask on the prior-weighted map, then the
// result mask (CV_8UC1, 0/255) in `resultMask`. Throws Error for a map of
// fewer than 3 rows or columns and for inputs of different sizes.
void EvolveLevelSet(cv::Mat workingImage, cv::Mat map, const cv::Mat& initialMask,
                    cv::Mat& resultMask);

// cv::Laplacian(image, result, CV_64F, 1, 1.0, 0.0, BORDER_DEFAULT) to the
// last bit (the same aperture, border and order of summation) in one plain
// pass. CV_64FC1; `result` is reused when it has the image's size.
void FivePointLaplacian(const cv::Mat& image, cv::Mat& result);
// One row of it: `row` with the rows above and below (the border rule's
// choice at the edges), `cols` values into `out`.
void FivePointLaplacianRow(const double* up, const double* row, const double* down, int cols,
                           double* out);

// Forms that write into the caller's matrices, so that the 15 steps of an
// evolution allocate nothing after the first. Each output or scratch matrix
// is made CV_64FC1 of the input's size unless it already is, then
// overwritten; none may share pixels with an input, except that
// ElementwiseAtan's result may be its input and DataForce's force may be
// its f1 or f2 (read in full before the force is written). The arithmetic
// is that of the forms above, to the last bit.
void Conv2Same(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& result);
void ElementwiseAtan(const cv::Mat& image, cv::Mat& result);
// One row of it: `cols` values from `in` to `out` (which may be `in`).
void ElementwiseAtanRow(const double* in, double* out, int cols);
void Curvature(const cv::Mat& phi, cv::Mat& curvature, cv::Mat& normalRows);  // 6 x cols scratch
void SmoothedDirac(const cv::Mat& phi, double epsilon, cv::Mat& dirac);
void SmoothedHeaviside(const cv::Mat& phi, double epsilon, cv::Mat& heaviside);
// LocalFits and DataForce convolve through `convolution` when one is given
// (made for the window and the image's size), else through Conv2Same.
void LocalFits(const cv::Mat& window, const cv::Mat& image, const cv::Mat& windowedImage,
               const cv::Mat& windowMass, const cv::Mat& heaviside, cv::Mat& f1, cv::Mat& f2,
               cv::Mat& scratch, WindowConvolution* convolution = nullptr);
void DataForce(const cv::Mat& image, const cv::Mat& window, const cv::Mat& windowMass,
               const cv::Mat& f1, const cv::Mat& f2, double lambda1, double lambda2,
               cv::Mat& force, cv::Mat& scratch1, cv::Mat& scratch2,
               WindowConvolution* convolution = nullptr);

// The intermediates of one RSF step, kept across the steps of one evolution.
struct RsfWorkspace {
    cv::Mat curvature, normalRows, heaviside, f1, f2, scratch;
    cv::Mat rows;  // 2 x cols: a row of the Laplacian, the previous row of phi
    WindowConvolution* convolution = nullptr;  // the window's, when the caller has one
};
cv::Mat RsfUpdate(cv::Mat& phi, const cv::Mat& image, const cv::Mat& window,
                  const cv::Mat& windowedImage, const cv::Mat& windowMass,
                  double nu, double timestep, double mu, double lambda1,
                  double lambda2, double epsilon, RsfWorkspace& workspace);

// Final mask from the evolved mask, guided by the initial mask's outline.
// Throws Error, leaving `evolvedMask` unchanged, when the initial mask has
// no outline.
cv::Mat AssembleResultMask(const cv::Mat& initialMask, cv::Mat& evolvedMask);

}  // namespace lesion

// Region-scalable-fitting level-set evolution, in double precision.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace lesion {

// The model's parameters for one evolution.
struct RsfParameters {
    double lambda1;   // weight of the positive side's fitting energy
    double lambda2;   // weight of the negative side's fitting energy
    double timestep;  // of the explicit Euler step
    double epsilon;   // width of the smoothed Heaviside and Dirac functions
    double nu;        // weight of the length term
    double mu;        // weight of the distance-regularisation term
    double sigma;     // scale of the Gaussian window
    int steps;        // Euler steps of one evolution
};

// The parameters for a lesion whose mean grey level under the initial mask
// is `meanGrey`: darker lesions get a heavier negative side and, below 19, a
// wider window; the other parameters are the same for every lesion.
RsfParameters ChooseRsfParameters(float meanGrey);

// Normalised square Gaussian window of size 2 * round(2 sigma) + 1.
cv::Mat GaussianWindow(double sigma);

// Same-size true convolution (kernel mirrored, centre at floor(k/2)), zero
// padding outside the image. Result has the image's size and depth; the
// second form reuses `result` when it already has them.
cv::Mat Conv2Same(const cv::Mat& image, const cv::Mat& kernel);
void Conv2Same(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& result);

// Which code runs the level set's loops that have SIMD forms: the scalar
// one, or the library's SIMD lanes of one x86-64 instruction set, each lane
// doing the scalar operations. WindowConvolution's tile transforms take it
// (on the scalar path through OpenCV's own 1-D transforms one row or column
// at a time, on the others through the library's, on several rows or
// columns at once), and so do the step's element-wise operations. Every
// path gives the same bits.
enum class SimdPath { kScalar, kSse2, kAvx2, kAvx512 };

// The fastest path this build and CPU have.
SimdPath BestSimdPath();
// Whether this build and CPU have `path` (the scalar one always).
bool SimdPathAvailable(SimdPath path);

// Conv2Same(image, kernel, result) for one image size and one kernel, with
// everything that does not depend on the image made once: filter2D's
// transform tiling, the kernel's spectrum, the transform plans and the tile
// buffer. The same bits as Conv2Same; other sizes or types, results that
// share pixels with the image, kernels that filter2D sums directly and
// OpenCV versions whose tiling it does not follow all go to Conv2Same.
// Calls on one object share its tile buffer: one caller at a time.
class WindowConvolution {
public:
    // Without a kernel; only to be assigned a made one.
    WindowConvolution();
    // On BestSimdPath().
    WindowConvolution(cv::Size imageSize, const cv::Mat& kernel);
    // On `path` where this build and CPU have it, else on the scalar path.
    WindowConvolution(cv::Size imageSize, const cv::Mat& kernel, SimdPath path);
    ~WindowConvolution();
    WindowConvolution(WindowConvolution&&) noexcept;
    WindowConvolution& operator=(WindowConvolution&&) noexcept;

    // `result` is reused when it has the image's size and type. Not const:
    // the transform route writes the object's tile buffer.
    void Apply(const cv::Mat& image, cv::Mat& result);
    // False where every call goes to Conv2Same.
    bool UsesTransforms() const;
    // The path the transforms take (the scalar one without transforms).
    SimdPath Path() const;

private:
    struct Layout;
    cv::Mat kernel_;
    std::unique_ptr<Layout> layout_;
};

// The terms of one evolution that do not depend on the level-set function,
// made once before the steps.
struct RsfFixedTerms {
    cv::Mat image;                  // the evolution image, CV_64FC1
    cv::Mat window;                 // GaussianWindow(sigma)
    WindowConvolution convolution;  // Conv2Same with the window, at the image's size
    cv::Mat windowedImage;          // Conv2Same(image, window)
    cv::Mat windowMass;             // Conv2Same of an all-ones image with the window
    SimdPath path = SimdPath::kScalar;  // of the steps' element-wise operations
};

// The fixed terms of an evolution of the single-channel `image` (converted
// to CV_64FC1 without scaling) with the window of scale `sigma`, the
// convolution's transforms and the steps' element-wise operations on `path`
// where this build and CPU have it, else on the scalar one.
RsfFixedTerms MakeRsfFixedTerms(const cv::Mat& image, double sigma,
                                SimdPath path = BestSimdPath());

// The operations of one step write into the caller's matrices, so that the
// steps of an evolution allocate nothing after the first. Each output or
// scratch matrix is made CV_64FC1 of the input's size unless it already is,
// then overwritten; none may share pixels with an input, except where a
// comment says so.

// Mirror boundary condition in place on a CV_64FC1 function of at least
// 3 x 3; returns a header on the same pixels.
cv::Mat ApplyNeumannBoundary(cv::Mat& phi);

// Divergence of the unit normal of phi (CV_64FC1, at least 2 x 2);
// `normalRows` is 6 x cols scratch.
void Curvature(const cv::Mat& phi, cv::Mat& curvature, cv::Mat& normalRows,
               SimdPath path = BestSimdPath());

// The operations below that take a SimdPath run on it where this build and
// CPU have it, else on the scalar one.

// Smoothed Heaviside 0.5 (1 + (2 / pi) atan(phi / eps)) of a CV_64FC1
// level-set function, with pi taken as 3.14159265.
void SmoothedHeaviside(const cv::Mat& phi, double epsilon, cv::Mat& heaviside,
                       SimdPath path = BestSimdPath());

// Element-wise double-precision arctangent of `cols` values from `in` to
// `out` (which may be `in`): CorrectlyRoundedAtan of each.
void ElementwiseAtanRow(const double* in, double* out, int cols, SimdPath path = BestSimdPath());

// The double nearest to atan(x) for every double x (NaN for NaN), the same
// bits on every processor and C runtime.
double CorrectlyRoundedAtan(double x);

// The same for 2^-27 <= |x| < 2^53 through a few hundred bits of fixed
// point: slow, for the arguments whose rounding the double-double evaluation
// of CorrectlyRoundedAtan leaves open.
double ExactAtan(double x);

// Positive-side fit f1 and negative-side fit f2 of the fixed terms' image
// under the weights `heaviside`. This, DataForce and RsfUpdate take their
// window sums through the fixed terms' convolution, which writes its tile
// buffer: they take the terms by non-const reference, and change nothing
// else of them. Their element-wise operations run on the terms' path.
void LocalFits(RsfFixedTerms& fixed, const cv::Mat& heaviside, cv::Mat& f1, cv::Mat& f2,
               cv::Mat& scratch);

// Fitting force lambda1 * e1 - lambda2 * e2 of the fits f1 and f2. `force`
// may be f1 or f2 (read in full before the force is written).
void DataForce(RsfFixedTerms& fixed, const cv::Mat& f1, const cv::Mat& f2, double lambda1,
               double lambda2, cv::Mat& force, cv::Mat& scratch1, cv::Mat& scratch2);

// One row of cv::Laplacian(image, result, CV_64F, 1, 1.0, 0.0, BORDER_DEFAULT)
// to the last bit (the same aperture and order of summation): `row` with the
// rows above and below it (the border rule's choice at the edges), `cols`
// values into `out`.
void FivePointLaplacianRow(const double* up, const double* row, const double* down, int cols,
                           double* out, SimdPath path = BestSimdPath());

// The intermediates of one RSF step, kept across the steps of one evolution.
struct RsfWorkspace {
    cv::Mat curvature, normalRows, heaviside, f1, f2, scratch;
    cv::Mat rows;  // 2 x cols: a row of the Laplacian, the previous row of phi
};

// One explicit RSF step; updates `phi` (CV_64FC1, at least 3 x 3, the fixed
// terms' size) in its own pixels.
void RsfUpdate(cv::Mat& phi, RsfFixedTerms& fixed, const RsfParameters& parameters,
               RsfWorkspace& workspace);

// Mean of the 8-bit grey values where the 8-bit mask is exactly 255, as the
// float quotient of the sum and the count; NaN when no pixel is 255. Both
// single-channel and of one size.
float MeanGreyUnderMask(const cv::Mat& grey, const cv::Mat& mask);

// The level-set function of an evolution's start: -2 where the 8-bit mask
// is exactly 255, 2 elsewhere. CV_64FC1 of the mask's size.
cv::Mat InitialLevelSet(const cv::Mat& initialMask);

// 255 where the CV_64FC1 level-set function is <= 0 (inside), 0 elsewhere
// (a NaN too). CV_8UC1 of phi's size.
cv::Mat EvolvedMask(const cv::Mat& phi);

// The RSF steps from the initial mask on the prior-weighted map, then the
// result mask (CV_8UC1, 0/255). The three inputs are single-channel, of one
// size and at least 3 x 3; the working image and the mask 8-bit. The working
// image serves only for the mean grey level under the mask. Throws for other
// inputs and, from AssembleResultMask, for an initial mask without any
// region.
cv::Mat EvolveLevelSet(const cv::Mat& workingImage, const cv::Mat& priorMap,
                       const cv::Mat& initialMask);

// Final mask from the evolved mask, guided by the initial mask's outline; a
// new matrix, neither input is written. Throws when the initial mask has no
// outline.
cv::Mat AssembleResultMask(const cv::Mat& initialMask, const cv::Mat& evolvedMask);

}  // namespace lesion

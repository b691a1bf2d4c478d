#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

// ksize = 1 + 2 round(2 sigma), halves away from zero: 21 for sigma 5, 29 for 7.
// The outer product of the normalised 1-D kernel with itself, so it sums to 1
// up to rounding and is symmetric in both directions.
cv::Mat GaussianWindow(double sigma) {
    // The size must fit an int before it is converted (NaN fails too).
    CV_Assert(sigma > 0.0 && std::round(sigma + sigma) <= (INT_MAX - 1) / 2);
    const int ksize = 1 + 2 * static_cast<int>(std::round(sigma + sigma));
    const cv::Mat column = cv::getGaussianKernel(ksize, sigma, CV_64F);
    cv::Mat window = column * column.t();
    return window;
}

RsfFixedTerms MakeRsfFixedTerms(const cv::Mat& image, double sigma, SimdPath path) {
    CV_Assert(image.channels() == 1 && image.dims == 2);
    RsfFixedTerms fixed;
    image.convertTo(fixed.image, CV_64F, 1.0, 0.0);
    fixed.window = GaussianWindow(sigma);
    fixed.path = SimdPathAvailable(path) ? path : SimdPath::kScalar;
    // The two sums here and the four of every step go through one
    // convolution made for the image's size and the window.
    fixed.convolution = WindowConvolution(image.size(), fixed.window, fixed.path);
    fixed.convolution.Apply(fixed.image, fixed.windowedImage);
    fixed.convolution.Apply(cv::Mat::ones(image.rows, image.cols, CV_64F), fixed.windowMass);
    return fixed;
}

}  // namespace lesion

#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {
constexpr int kIterations = 15;
constexpr double kLengthWeight = 170.0;         // nu
constexpr double kTimeStep = 0.1;               // dt
constexpr double kRegularisationWeight = 1.0;   // mu
constexpr double kPositiveSideWeight = 1.0;     // lambda1
constexpr double kHeavisideWidth = 1.0;         // epsilon
constexpr double kInside = -2.0;
constexpr double kOutside = 2.0;
}  // namespace

// Darker lesions get a heavier negative side and, below 19, a wider window.
// A NaN mean (no pixel under the mask) fails every comparison and takes the
// last row.
RsfWeights ChooseRsfWeights(float meanGrey) {
    if (meanGrey >= 48.0f) return {1.2, 5.0};
    if (meanGrey >= 19.0f) return {1.4, 5.0};
    if (meanGrey < 19.0f) return {1.6, 7.0};
    return {1.0, 5.0};
}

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

float MeanGreyUnderMask(const cv::Mat& grey, const cv::Mat& mask) {
    CV_Assert(grey.depth() == CV_8U && grey.channels() == 1 && mask.depth() == CV_8U &&
              mask.channels() == 1 && grey.dims == 2 && grey.size() == mask.size());
    // 64-bit so that no image size can overflow; every sum that fits 32 bits
    // converts to the same float.
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int i = 0; i < grey.rows; ++i) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(i);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(i);
        for (int j = 0; j < grey.cols; ++j) {
            if (m[j] == 255) {
                sum += g[j];
                ++count;
            }
        }
    }
    return static_cast<float>(sum) / static_cast<float>(count);
}

cv::Mat EvolvedMask(const cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
    cv::Mat mask = cv::Mat::zeros(phi.rows, phi.cols, CV_8UC1);
    for (int i = 0; i < phi.rows; ++i) {
        const double* p = phi.ptr<double>(i);
        std::uint8_t* m = mask.ptr<std::uint8_t>(i);
        for (int j = 0; j < phi.cols; ++j)
            if (p[j] <= 0.0) m[j] = 255;
    }
    return mask;
}

void EvolveLevelSet(cv::Mat workingImage, cv::Mat map, const cv::Mat& initialMask,
                    cv::Mat& resultMask) {
    const int rows = map.rows;
    const int cols = map.cols;
    resultMask = cv::Mat::zeros(rows, cols, CV_8UC1);

    // The finite-difference operators read two pixels in from every edge.
    if (rows < 3 || cols < 3)
        throw Error("Error input at EvolveLevelSet: the image must have at least 3 rows and 3 columns");
    // The mask and the working image are read at every position of the map.
    if (workingImage.size() != map.size() || initialMask.size() != map.size())
        throw Error("Error input at EvolveLevelSet: the working image, the map and the initial mask must have the same size");

    if (map.channels() > 1) cv::cvtColor(map, map, cv::COLOR_BGR2GRAY);

    cv::Mat phi(rows, cols, CV_64FC1, cv::Scalar(kOutside));
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* m = initialMask.ptr<std::uint8_t>(i);
        double* p = phi.ptr<double>(i);
        for (int j = 0; j < cols; ++j)
            if (m[j] == 255) p[j] = kInside;
    }

    const RsfWeights weights = ChooseRsfWeights(MeanGreyUnderMask(workingImage, initialMask));

    // Everything that does not depend on phi is made once, before the steps.
    cv::Mat image;
    map.convertTo(image, CV_64F, 1.0, 0.0);
    const cv::Mat window = GaussianWindow(weights.sigma);
    {
        // All 62 window sums go through one convolution; it and the step
        // intermediates are released before the result mask is assembled.
        WindowConvolution convolution(map.size(), window);
        cv::Mat windowedImage, windowMass;
        convolution.Apply(image, windowedImage);
        convolution.Apply(cv::Mat::ones(rows, cols, CV_64F), windowMass);

        // One set of intermediates serves all steps.
        RsfWorkspace workspace;
        workspace.convolution = &convolution;
        for (int step = 0; step < kIterations; ++step)
            phi = RsfUpdate(phi, image, window, windowedImage, windowMass, kLengthWeight,
                            kTimeStep, kRegularisationWeight, kPositiveSideWeight,
                            weights.lambda2, kHeavisideWidth, workspace);
    }

    cv::Mat evolvedMask = EvolvedMask(phi);
    resultMask = AssembleResultMask(initialMask, evolvedMask);
}

}  // namespace lesion

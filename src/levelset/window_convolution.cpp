#include <algorithm>
#include <cstring>

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

// What cv::filter2D does for a CV_64F image and kernel, constant border, whole
// source matrix, once the kernel has at least 50 elements (its threshold for
// 64-bit data): it correlates by tiles through the discrete Fourier transform.
// Per call it sizes the tiles, allocates a spectrum and a tile buffer, takes
// the kernel's spectrum and plans its transforms; per tile it zeroes the
// buffer, copies the image in, transforms, multiplies by the kernel's
// conjugate spectrum, transforms back with scaling and copies the tile out.
//
// This class does the per-call part once, for one image size and one kernel,
// and then repeats the per-tile part with the same transforms (the same
// sizes, flags and rows known to be non-zero), the same spectrum product and
// the same copies, so its results are those of filter2D to the last bit.
// That holds for the OpenCV series whose code it follows; under any other
// version, and for a kernel that filter2D sums directly, it calls Conv2Same.

namespace {

// The tile rules of OpenCV 4.6's correlation by transforms.
constexpr double kBlockScale = 4.5;
constexpr int kMinBlockSize = 256;
// From this many kernel elements on, filter2D on 64-bit data takes the
// transform route.
constexpr int kTransformThreshold = 50;

#if CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR == 6
constexpr bool kBuiltAgainstFollowedSeries = true;
#else
constexpr bool kBuiltAgainstFollowedSeries = false;
#endif

// The headers and the library loaded at run time must both be of the series
// whose tiling this file follows.
bool FollowedOpenCvSeries() {
    return kBuiltAgainstFollowedSeries && cv::getVersionMajor() == 4 && cv::getVersionMinor() == 6;
}

bool SharesPixels(const cv::Mat& a, const cv::Mat& b) {
    return a.datastart != nullptr && b.datastart != nullptr && a.datastart < b.dataend &&
           b.datastart < a.dataend;
}

}  // namespace

struct WindowConvolution::Layout {
    cv::Size imageSize;
    cv::Mat mirrored;  // the kernel flipped about both axes, as filter2D receives it
    cv::Point anchor;
    cv::Size block;    // tile of the result
    cv::Size dftSize;  // transform size of every tile
    int tilesX = 0, tilesY = 0;
    cv::Mat kernelSpectrum;  // dftSize, CV_64FC1, packed
    cv::Mat buffer;          // dftSize, CV_64FC1: one tile in and out
    // Transforms of a tile of full block height, as planned once per call...
    cv::Ptr<cv::hal::DFT2D> forward, inverse;
    // ... and of the shorter last row of tiles, which filter2D transforms
    // through cv::dft on the whole (continuous) buffer.
    cv::Ptr<cv::hal::DFT2D> lastForward, lastInverse;
};

WindowConvolution::WindowConvolution(cv::Size imageSize, const cv::Mat& kernel)
    : kernel_(kernel.clone()) {
    CV_Assert(imageSize.width > 0 && imageSize.height > 0 && !kernel.empty());
    if (!FollowedOpenCvSeries() || kernel.type() != CV_64FC1 || kernel.dims != 2 ||
        kernel.total() < static_cast<std::size_t>(kTransformThreshold))
        return;

    auto layout = std::make_unique<Layout>();
    Layout& t = *layout;
    t.imageSize = imageSize;
    cv::flip(kernel, t.mirrored, -1);
    const int kw = t.mirrored.cols, kh = t.mirrored.rows;
    t.anchor = cv::Point(kw - kw / 2 - 1, kh - kh / 2 - 1);

    // Tile and transform sizes, in filter2D's order of rounding and capping.
    cv::Size block;
    block.width = cvRound(kw * kBlockScale);
    block.width = std::max(block.width, kMinBlockSize - kw + 1);
    block.width = std::min(block.width, imageSize.width);
    block.height = cvRound(kh * kBlockScale);
    block.height = std::max(block.height, kMinBlockSize - kh + 1);
    block.height = std::min(block.height, imageSize.height);
    t.dftSize.width = std::max(cv::getOptimalDFTSize(block.width + kw - 1), 2);
    t.dftSize.height = cv::getOptimalDFTSize(block.height + kh - 1);
    // Too big for a transform: Conv2Same raises the library's own error.
    if (t.dftSize.width <= 0 || t.dftSize.height <= 0) return;
    block.width = std::min(t.dftSize.width - kw + 1, imageSize.width);
    block.height = std::min(t.dftSize.height - kh + 1, imageSize.height);
    t.block = block;
    t.tilesX = (imageSize.width + block.width - 1) / block.width;
    t.tilesY = (imageSize.height + block.height - 1) / block.height;

    // The kernel's spectrum: the kernel in the top-left corner, the rest of
    // its rows zero, the rows below left to the transform (it treats them as
    // zero), transformed in place.
    t.kernelSpectrum.create(t.dftSize, CV_64FC1);
    t.mirrored.copyTo(t.kernelSpectrum(cv::Rect(0, 0, kw, kh)));
    if (t.dftSize.width > kw)
        t.kernelSpectrum(cv::Range(0, kh), cv::Range(kw, t.dftSize.width)).setTo(cv::Scalar::all(0));
    {
        const cv::Ptr<cv::hal::DFT2D> spectrum = cv::hal::DFT2D::create(
            t.dftSize.width, t.dftSize.height, CV_64F, 1, 1, CV_HAL_DFT_IS_INPLACE, kh);
        spectrum->apply(t.kernelSpectrum.data, static_cast<int>(t.kernelSpectrum.step),
                        t.kernelSpectrum.data, static_cast<int>(t.kernelSpectrum.step));
    }

    t.buffer.create(t.dftSize, CV_64FC1);
    const int inplace = CV_HAL_DFT_IS_INPLACE;
    const int inverse = inplace | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE;
    t.forward = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1, inplace,
                                       block.height + kh - 1);
    t.inverse = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1, inverse,
                                       block.height);
    const int lastHeight = imageSize.height - (t.tilesY - 1) * block.height;
    if (lastHeight < block.height) {
        // cv::dft adds the continuity flag for a continuous buffer.
        const int continuous = CV_HAL_DFT_IS_CONTINUOUS;
        t.lastForward = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1,
                                               inplace | continuous, lastHeight + kh - 1);
        t.lastInverse = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1,
                                               inverse | continuous, lastHeight);
    }
    layout_ = std::move(layout);
}

WindowConvolution::~WindowConvolution() = default;
WindowConvolution::WindowConvolution(WindowConvolution&&) noexcept = default;
WindowConvolution& WindowConvolution::operator=(WindowConvolution&&) noexcept = default;

bool WindowConvolution::UsesTransforms() const { return layout_ != nullptr; }

void WindowConvolution::Apply(const cv::Mat& image, cv::Mat& result) {
    if (!layout_ || image.type() != CV_64FC1 || image.dims != 2 ||
        image.size() != layout_->imageSize || SharesPixels(image, result)) {
        Conv2Same(image, kernel_, result);
        return;
    }
    Layout& t = *layout_;
    result.create(t.imageSize, CV_64FC1);
    const int kw = t.mirrored.cols, kh = t.mirrored.rows;
    cv::Mat& buffer = t.buffer;
    const int step = static_cast<int>(buffer.step);

    for (int tile = 0; tile < t.tilesX * t.tilesY; ++tile) {
        const int x = (tile % t.tilesX) * t.block.width;
        const int y = (tile / t.tilesX) * t.block.height;
        const cv::Size tileSize(std::min(t.block.width, t.imageSize.width - x),
                                std::min(t.block.height, t.imageSize.height - y));
        // The image part this tile reads, with the kernel's reach around it;
        // what lies outside the image stays zero.
        const cv::Size reach(tileSize.width + kw - 1, tileSize.height + kh - 1);
        const int x0 = x - t.anchor.x, y0 = y - t.anchor.y;
        const int x1 = std::max(0, x0), y1 = std::max(0, y0);
        const int x2 = std::min(t.imageSize.width, x0 + reach.width);
        const int y2 = std::min(t.imageSize.height, y0 + reach.height);

        std::memset(buffer.data, 0, buffer.step * static_cast<std::size_t>(buffer.rows));
        const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(x2 - x1);
        for (int i = y1; i < y2; ++i)
            std::memcpy(buffer.ptr<double>(i - y0) + (x1 - x0), image.ptr<double>(i) + x1,
                        rowBytes);

        const bool fullHeight = tileSize.height == t.block.height;
        (fullHeight ? t.forward : t.lastForward)->apply(buffer.data, step, buffer.data, step);
        cv::mulSpectrums(buffer, t.kernelSpectrum, buffer, 0, true);
        (fullHeight ? t.inverse : t.lastInverse)->apply(buffer.data, step, buffer.data, step);

        const std::size_t tileBytes = sizeof(double) * static_cast<std::size_t>(tileSize.width);
        for (int i = 0; i < tileSize.height; ++i)
            std::memcpy(result.ptr<double>(y + i) + x, buffer.ptr<double>(i), tileBytes);
    }
}

}  // namespace lesion

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/followed_opencv.hpp"
#include "levelset/levelset.hpp"
#include "levelset/tile_transform_plans.hpp"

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
// sizes, flags and rows known to be non-zero; the forward one in its two
// stages, below), the same spectrum product and the same copies, so its
// results are those of filter2D to the last bit.
// That holds for the OpenCV series whose code it follows; under any other
// version, and for a kernel that filter2D sums directly, it calls Conv2Same.
//
// The transforms run on one of several paths. The scalar one calls OpenCV's
// own 1-D and 2-D transforms, one row or column at a time. The others run
// the library's copy of those transforms (tile_transform_lanes.inc), which
// does OpenCV's scalar operations in SIMD lanes, on as many rows or columns
// at once as the instruction set's registers hold doubles, with the same
// tables (tile_transform_plans.cpp): the same bits, a fraction of the
// instructions.

namespace {

// The tile rules of OpenCV 4.6's correlation by transforms.
constexpr double kBlockScale = 4.5;
constexpr int kMinBlockSize = 256;
// From this many kernel elements on, filter2D on 64-bit data takes the
// transform route.
constexpr int kTransformThreshold = 50;

bool SharesPixels(const cv::Mat& a, const cv::Mat& b) {
    return a.datastart != nullptr && b.datastart != nullptr && a.datastart < b.dataend &&
           b.datastart < a.dataend;
}

// 64-byte aligned storage of doubles (std::aligned_alloc is missing on
// MinGW).
class AlignedDoubles {
public:
    explicit AlignedDoubles(std::size_t count) : storage_(count + 8) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage_.data());
        data_ = storage_.data() + ((64 - address % 64) % 64) / sizeof(double);
    }
    double* data() { return data_; }

private:
    std::vector<double> storage_;
    double* data_;
};

// The library's transforms of one tile size: the plans of the four stages,
// the kernel's spectrum in the kernels' lanes, the kernels of one
// instruction set and their scratch.
class BatchedTransforms {
public:
    BatchedTransforms(const cv::Mat& kernelSpectrum, const tiles::TileTransformKernels& kernels)
        : kernels_(kernels),
          forwardRows_(kernelSpectrum.cols, tiles::DftStage::kForwardRows, kernelSpectrum.rows),
          forwardColumns_(kernelSpectrum.rows, tiles::DftStage::kForwardColumns,
                          kernelSpectrum.cols),
          inverseColumns_(kernelSpectrum.rows, tiles::DftStage::kInverseColumns,
                          kernelSpectrum.cols),
          inverseRows_(kernelSpectrum.cols, tiles::DftStage::kInverseRows, kernelSpectrum.rows),
          spectrum_(tiles::SpectrumLaneDoubles(kernelSpectrum.cols, kernelSpectrum.rows)),
          scratch_(tiles::ScratchDoubles(kernelSpectrum.cols, kernelSpectrum.rows)) {
        kernels_.spectrumLanes(kernelSpectrum.ptr<double>(0), Step(kernelSpectrum),
                               kernelSpectrum.cols, kernelSpectrum.rows, spectrum_.data());
    }

    // Whether the kernels have every radix of the tile's transforms.
    bool Supported() const {
        return forwardRows_.Supported() && forwardColumns_.Supported() &&
               inverseColumns_.Supported() && inverseRows_.Supported();
    }

    void ForwardRows(cv::Mat& buffer, int first, int end) {
        kernels_.forwardRows(forwardRows_.plan(), buffer.ptr<double>(0), Step(buffer), first, end,
                             scratch_.data());
    }
    // From the spectrum of the rows to the inverse of the columns of its
    // product with the kernel's conjugate spectrum.
    void ColumnsThroughSpectrum(cv::Mat& buffer) {
        kernels_.columnsThroughSpectrum(forwardColumns_.plan(), inverseColumns_.plan(),
                                        buffer.ptr<double>(0), Step(buffer), buffer.cols,
                                        spectrum_.data(), scratch_.data());
    }
    // The inverse of the rows, straight into `tile` (a view of the result):
    // only its rows are made (the rows below, zeroed by cv::dft, are never
    // read) and only its columns kept, as filter2D copies them out.
    void InverseRowsInto(const cv::Mat& buffer, cv::Mat& tile) {
        kernels_.inverseRows(inverseRows_.plan(), buffer.ptr<double>(0), Step(buffer), tile.rows,
                             tile.ptr<double>(0), Step(tile), tile.cols, scratch_.data());
    }

private:
    static std::size_t Step(const cv::Mat& m) { return m.step / sizeof(double); }

    const tiles::TileTransformKernels& kernels_;
    tiles::OwnedDftPlan forwardRows_, forwardColumns_, inverseColumns_, inverseRows_;
    AlignedDoubles spectrum_, scratch_;
};

// The forward transform of one tile as OpenCV 4.6's two-stage transform of a
// real matrix in place makes it (cv::dft and the plans filter2D keeps): the
// rows to packed spectra through one 1-D plan, then the columns through
// another, with the same buffers and copies. One thing differs: a row that
// lies outside the image is not transformed but receives the spectrum of a
// zero row, made once through the same row plan. A row's spectrum depends on
// that row alone, so the bits are the same; at the working sizes a fifth of
// the rows are such rows.
class TileForwardTransform {
public:
    explicit TileForwardTransform(cv::Size dftSize) : width_(dftSize.width), height_(dftSize.height) {
        // The flags of the two stages of a forward real transform in place.
        rowsBuffered_ = true;
        rows_ = cv::hal::DFT1D::create(width_, height_, CV_64F,
                                       CV_HAL_DFT_REAL_OUTPUT | CV_HAL_DFT_TWO_STAGE, &rowsBuffered_);
        columnsBuffered_ = true;
        columns_ = cv::hal::DFT1D::create(height_, width_, CV_64F,
                                          CV_HAL_DFT_REAL_OUTPUT | CV_HAL_DFT_STAGE_COLS,
                                          &columnsBuffered_);
        // Through a buffer, the packed spectrum of an odd length starts one
        // element in.
        rowOffset_ = rowsBuffered_ && (width_ & 1) && width_ > 1 ? 1 : 0;
        rowTemp_.assign(2 * static_cast<std::size_t>(width_), 0.0);
        column0_.assign(2 * static_cast<std::size_t>(height_), 0.0);
        column1_.assign(2 * static_cast<std::size_t>(height_), 0.0);
        columnTemp_.assign(2 * static_cast<std::size_t>(height_), 0.0);
        zeroRowSpectrum_.assign(static_cast<std::size_t>(width_), 0.0);
        TransformRow(zeroRowSpectrum_.data());
    }

    // `buffer` (the transform size, CV_64FC1) holds the tile's rows from
    // `firstRow` to before `endRow`; every other row counts as zero and is
    // not read. Rows from `nonzeroRows` on are zero in the spectrum of rows.
    // With `batched`, the rows go through its kernels and the columns are
    // left to it (they meet the kernel's spectrum there).
    void Apply(cv::Mat& buffer, int firstRow, int endRow, int nonzeroRows,
               BatchedTransforms* batched) {
        const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(width_);
        const int nz = nonzeroRows <= 0 || nonzeroRows > height_ ? height_ : nonzeroRows;
        for (int i = 0; i < height_; ++i) {
            double* row = buffer.ptr<double>(i);
            if (i >= nz)
                std::memset(row, 0, rowBytes);
            else if (i >= firstRow && i < endRow) {
                if (!batched) TransformRow(row);
            } else
                std::memcpy(row, zeroRowSpectrum_.data(), rowBytes);
        }
        if (batched)
            batched->ForwardRows(buffer, std::max(firstRow, 0), std::min(endRow, nz));
        else
            TransformColumns(buffer);
    }

private:
    void TransformRow(double* row) {
        if (rowsBuffered_) {
            rows_->apply(reinterpret_cast<const uchar*>(row), reinterpret_cast<uchar*>(rowTemp_.data()));
            std::memcpy(row, rowTemp_.data() + rowOffset_, sizeof(double) * static_cast<std::size_t>(width_));
        } else {
            rows_->apply(reinterpret_cast<const uchar*>(row), reinterpret_cast<uchar*>(row));
        }
    }

    void Column(const double* in, double* out) {
        columns_->apply(reinterpret_cast<const uchar*>(in), reinterpret_cast<uchar*>(out));
    }

    // The columns of the packed row spectra: the first (and, for an even
    // width, the last) real column as a complex one with zero imaginary
    // parts, packed back; then the complex columns, two at a time.
    void TransformColumns(cv::Mat& buffer) {
        const int len = height_, count = width_;
        const std::size_t step = buffer.step / sizeof(double);
        double* data = buffer.ptr<double>(0);
        double* buf0 = column0_.data();
        double* buf1 = column1_.data();
        double* out0 = columnsBuffered_ ? buf1 : buf0;
        double* out1 = columnsBuffered_ ? columnTemp_.data() : buf1;
        const bool even = (count & 1) == 0;
        const int b = (count + 1) / 2;

        std::fill(column0_.begin(), column0_.end(), 0.0);
        for (int r = 0; r < len; ++r) buf0[2 * r] = data[r * step];
        if (even) {
            std::fill(column1_.begin(), column1_.end(), 0.0);
            for (int r = 0; r < len; ++r) buf1[2 * r] = data[r * step + (count - 1)];
            Column(buf1, out1);
        }
        Column(buf0, out0);
        out0[1] = out0[0];
        for (int r = 0; r < len; ++r) data[r * step] = out0[1 + r];
        if (even) {
            out1[1] = out1[0];
            for (int r = 0; r < len; ++r) data[r * step + (count - 1)] = out1[1 + r];
        }

        int column = 1;  // first double of the complex column pair
        for (int i = 1; i < b; i += 2, column += 4) {
            const bool pair = i + 1 < b;
            for (int r = 0; r < len; ++r) {
                const double* in = data + r * step + column;
                buf0[2 * r] = in[0];
                buf0[2 * r + 1] = in[1];
                if (pair) {
                    buf1[2 * r] = in[2];
                    buf1[2 * r + 1] = in[3];
                }
            }
            if (pair) Column(buf1, out1);
            Column(buf0, out0);
            for (int r = 0; r < len; ++r) {
                double* out = data + r * step + column;
                out[0] = out0[2 * r];
                out[1] = out0[2 * r + 1];
                if (pair) {
                    out[2] = out1[2 * r];
                    out[3] = out1[2 * r + 1];
                }
            }
        }
    }

    int width_, height_;
    cv::Ptr<cv::hal::DFT1D> rows_, columns_;
    bool rowsBuffered_ = true, columnsBuffered_ = true;
    int rowOffset_ = 0;
    std::vector<double> rowTemp_, column0_, column1_, columnTemp_, zeroRowSpectrum_;
};

}  // namespace

struct WindowConvolution::Layout {
    cv::Size imageSize;
    cv::Size kernelSize;
    cv::Point anchor;
    cv::Size block;    // tile of the result
    cv::Size dftSize;  // transform size of every tile
    int tilesX = 0, tilesY = 0;
    cv::Mat kernelSpectrum;  // dftSize, CV_64FC1, packed
    cv::Mat buffer;          // dftSize, CV_64FC1: one tile in and out
    std::unique_ptr<TileForwardTransform> forward;
    // The library's transforms where the path has kernels, else none.
    SimdPath path = SimdPath::kScalar;
    std::unique_ptr<BatchedTransforms> batched;
    // The inverse transform of a tile of full block height, as filter2D plans
    // it once per call, and of the shorter last row of tiles, which it
    // transforms through cv::dft on the whole (continuous) buffer.
    cv::Ptr<cv::hal::DFT2D> inverse, lastInverse;
};

WindowConvolution::WindowConvolution(cv::Size imageSize, const cv::Mat& kernel)
    : WindowConvolution(imageSize, kernel, BestSimdPath()) {}

WindowConvolution::WindowConvolution(cv::Size imageSize, const cv::Mat& kernel,
                                     SimdPath path)
    : kernel_(kernel.clone()) {
    CV_Assert(imageSize.width > 0 && imageSize.height > 0 && !kernel.empty());
    if (!FollowedOpenCvSeries() || kernel.type() != CV_64FC1 || kernel.dims != 2 ||
        kernel.total() < static_cast<std::size_t>(kTransformThreshold))
        return;

    auto layout = std::make_unique<Layout>();
    Layout& t = *layout;
    t.imageSize = imageSize;
    // The kernel flipped about both axes, as filter2D receives it.
    cv::Mat mirrored;
    cv::flip(kernel, mirrored, -1);
    const int kw = mirrored.cols, kh = mirrored.rows;
    t.kernelSize = mirrored.size();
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
    // Too big for a transform: Conv2Same raises the library's own error. One
    // row: OpenCV transforms it in one stage, not in the two followed here.
    if (t.dftSize.width <= 0 || t.dftSize.height <= 1) return;
    block.width = std::min(t.dftSize.width - kw + 1, imageSize.width);
    block.height = std::min(t.dftSize.height - kh + 1, imageSize.height);
    t.block = block;
    t.tilesX = (imageSize.width + block.width - 1) / block.width;
    t.tilesY = (imageSize.height + block.height - 1) / block.height;

    // The kernel's spectrum: the kernel in the top-left corner, the rest of
    // its rows zero, the rows below left to the transform (it treats them as
    // zero), transformed in place.
    t.kernelSpectrum.create(t.dftSize, CV_64FC1);
    mirrored.copyTo(t.kernelSpectrum(cv::Rect(0, 0, kw, kh)));
    if (t.dftSize.width > kw)
        t.kernelSpectrum(cv::Range(0, kh), cv::Range(kw, t.dftSize.width)).setTo(cv::Scalar::all(0));
    {
        const cv::Ptr<cv::hal::DFT2D> spectrum = cv::hal::DFT2D::create(
            t.dftSize.width, t.dftSize.height, CV_64F, 1, 1, CV_HAL_DFT_IS_INPLACE, kh);
        spectrum->apply(t.kernelSpectrum.data, static_cast<int>(t.kernelSpectrum.step),
                        t.kernelSpectrum.data, static_cast<int>(t.kernelSpectrum.step));
    }

    t.buffer.create(t.dftSize, CV_64FC1);
    t.forward = std::make_unique<TileForwardTransform>(t.dftSize);
    const int inverse = CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE;
    t.inverse = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1, inverse,
                                       block.height);
    const int lastHeight = imageSize.height - (t.tilesY - 1) * block.height;
    if (lastHeight < block.height)
        t.lastInverse = cv::hal::DFT2D::create(t.dftSize.width, t.dftSize.height, CV_64F, 1, 1,
                                               inverse | CV_HAL_DFT_IS_CONTINUOUS, lastHeight);
    if (const tiles::TileTransformKernels* kernels = tiles::KernelsFor(path)) {
        auto batched = std::make_unique<BatchedTransforms>(t.kernelSpectrum, *kernels);
        if (batched->Supported()) {
            t.batched = std::move(batched);
            t.path = path;
        }
    }
    layout_ = std::move(layout);
}

WindowConvolution::WindowConvolution() = default;
WindowConvolution::~WindowConvolution() = default;
WindowConvolution::WindowConvolution(WindowConvolution&&) noexcept = default;
WindowConvolution& WindowConvolution::operator=(WindowConvolution&&) noexcept = default;

bool WindowConvolution::UsesTransforms() const { return layout_ != nullptr; }

SimdPath WindowConvolution::Path() const {
    return layout_ ? layout_->path : SimdPath::kScalar;
}

void WindowConvolution::Apply(const cv::Mat& image, cv::Mat& result) {
    if (!layout_ || image.type() != CV_64FC1 || image.dims != 2 ||
        image.size() != layout_->imageSize || SharesPixels(image, result)) {
        CV_Assert(!kernel_.empty());
        Conv2Same(image, kernel_, result);
        return;
    }
    Layout& t = *layout_;
    result.create(t.imageSize, CV_64FC1);
    const int kw = t.kernelSize.width, kh = t.kernelSize.height;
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

        // The tile's image rows with their zero margins; the rows above and
        // below are zero to the forward transform.
        const int left = x1 - x0, right = x2 - x0;
        for (int i = y1; i < y2; ++i) {
            double* row = buffer.ptr<double>(i - y0);
            std::fill(row, row + left, 0.0);
            std::memcpy(row + left, image.ptr<double>(i) + x1, sizeof(double) * (x2 - x1));
            std::fill(row + right, row + buffer.cols, 0.0);
        }
        t.forward->Apply(buffer, y1 - y0, y2 - y0, reach.height, t.batched.get());
        if (t.batched) {
            t.batched->ColumnsThroughSpectrum(buffer);
            cv::Mat tile = result(cv::Rect(cv::Point(x, y), tileSize));
            t.batched->InverseRowsInto(buffer, tile);
            continue;
        }
        cv::mulSpectrums(buffer, t.kernelSpectrum, buffer, 0, true);
        const bool fullHeight = tileSize.height == t.block.height;
        (fullHeight ? t.inverse : t.lastInverse)->apply(buffer.data, step, buffer.data, step);

        const std::size_t tileBytes = sizeof(double) * static_cast<std::size_t>(tileSize.width);
        for (int i = 0; i < tileSize.height; ++i)
            std::memcpy(result.ptr<double>(y + i) + x, buffer.ptr<double>(i), tileBytes);
    }
}

}  // namespace lesion

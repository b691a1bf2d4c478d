#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/followed_opencv.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion {

// cv::resize with INTER_LANCZOS4 on 8-bit single-channel images, as OpenCV
// 4.6 computes it (modules/imgproc/src/resize.cpp; Apache License 2.0, see
// THIRD-PARTY-NOTICES): each output pixel is an 8 x 8 sum of source pixels
// (indices clamped at the edges) with weights rounded to 11 fraction bits,
// first along the rows, then down the columns, in integers, then rounded
// off 22 bits and saturated. The weights are OpenCV's, made by the same
// floating-point statements; the sums are exact, so their order does not
// matter. Where all 64 source pixels of an output pixel are one value v, its
// sum is v times the two weight sums: most of a mask's pixels are such, and
// only those near its edges take the 64 products.

namespace {

constexpr int kTaps = 8;
constexpr int kWeightScale = 2048;  // INTER_RESIZE_COEF_SCALE
constexpr int kRoundingShift = 22;  // both passes' fraction bits

// interpolateLanczos4, statement for statement.
void LanczosWeights(float x, float* coeffs) {
    static const double s45 = 0.70710678118654752440084436210485;
    static const double cs[][2] = {{1, 0}, {-s45, -s45}, {0, 1},  {s45, -s45},
                                   {-1, 0}, {s45, s45},  {0, -1}, {-s45, s45}};
    float sum = 0;
    double y0 = -(x + 3) * CV_PI * 0.25, s0 = std::sin(y0), c0 = std::cos(y0);
    for (int i = 0; i < kTaps; i++) {
        float y0_ = (x + 3 - i);
        if (std::fabs(y0_) >= 1e-6f) {
            double y = -y0_ * CV_PI * 0.25;
            coeffs[i] = (float)((cs[i][0] * s0 + cs[i][1] * c0) / (y * y));
        } else {
            coeffs[i] = 1e30f;
        }
        sum += coeffs[i];
    }
    sum = 1.f / sum;
    for (int i = 0; i < kTaps; i++) coeffs[i] *= sum;
}

// The taps of one output column (or row): the source index of the first
// before clamping, of each clamped to the image, their weights and the
// weights' sum.
struct Taps {
    int first;
    int index[kTaps];
    int weight[kTaps];
    int weightSum;
};

// As hal::resize makes them from the scale cv::resize passes it.
std::vector<Taps> TapsAlong(int sourceLength, int destinationLength) {
    const double inverseScale = static_cast<double>(destinationLength) / sourceLength;
    const double scale = 1. / inverseScale;
    std::vector<Taps> taps(static_cast<std::size_t>(destinationLength));
    for (int d = 0; d < destinationLength; ++d) {
        float f = static_cast<float>((d + 0.5) * scale - 0.5);
        const int s = cvFloor(f);
        f -= s;
        float weights[kTaps];
        LanczosWeights(f, weights);
        Taps& t = taps[static_cast<std::size_t>(d)];
        t.first = s - 3;
        t.weightSum = 0;
        for (int k = 0; k < kTaps; ++k) {
            t.index[k] = std::clamp(s - 3 + k, 0, sourceLength - 1);
            t.weight[k] = cv::saturate_cast<short>(weights[k] * kWeightScale);
            t.weightSum += t.weight[k];
        }
    }
    return taps;
}

// The output positions whose taps all lie in [a, b], for each source
// position: taps move forward with the output position, so these are the
// positions from firstFrom[a] to lastTo[b].
struct TapSpans {
    std::vector<int> firstFrom;  // the first output whose taps start at or after a
    std::vector<int> lastTo;     // the last output whose taps end at or before b
};

TapSpans SpansOf(const std::vector<Taps>& taps, int sourceLength) {
    const int n = static_cast<int>(taps.size());
    TapSpans spans{std::vector<int>(static_cast<std::size_t>(sourceLength)),
                   std::vector<int>(static_cast<std::size_t>(sourceLength))};
    for (int a = 0, d = 0; a < sourceLength; ++a) {
        while (d < n && taps[d].index[0] < a) ++d;
        spans.firstFrom[a] = d;
    }
    for (int b = sourceLength - 1, d = n - 1; b >= 0; --b) {
        while (d >= 0 && taps[d].index[kTaps - 1] > b) --d;
        spans.lastTo[b] = d;
    }
    return spans;
}

// Calls uniform(first, last, v) for the outputs whose taps read one run of
// the value v in `values` (n of them; -1 is no value and never a run), and
// mixed(first, end) for those between, from output 0 to `outputs`.
template <typename Uniform, typename Mixed>
void ForRuns(const int* values, int n, const TapSpans& spans, int outputs, Uniform uniform,
             Mixed mixed) {
    int next = 0;  // the first output not yet given
    for (int a = 0; a < n;) {
        int b = a;
        while (b + 1 < n && values[b + 1] == values[a]) ++b;
        const int first = spans.firstFrom[a], last = spans.lastTo[b];
        if (values[a] >= 0 && first <= last) {
            if (next < first) mixed(next, first);
            uniform(first, last, values[a]);
            next = last + 1;
        }
        a = b + 1;
    }
    if (next < outputs) mixed(next, outputs);
}

// The second pass's rounding: off 22 bits, saturated. The sums stay below
// 2^31 in magnitude (255 times the weights' absolute sums, below 2700 each),
// as OpenCV's int sums do.
std::uint8_t Rounded(int sum) {
    return cv::saturate_cast<std::uint8_t>((sum + (1 << (kRoundingShift - 1))) >> kRoundingShift);
}

}  // namespace

cv::Mat Lanczos4Resize(const cv::Mat& image, cv::Size size) {
    CV_Assert(image.type() == CV_8UC1 && image.dims == 2 && !image.empty() && size.width > 0 &&
              size.height > 0);
    cv::Mat result;
    if (!FollowedOpenCvSeries() || size == image.size()) {
        cv::resize(image, result, size, 0.0, 0.0, cv::INTER_LANCZOS4);
        return result;
    }
    const int W = image.cols, H = image.rows, D = size.width;
    const std::vector<Taps> columns = TapsAlong(W, D), rows = TapsAlong(H, size.height);
    const TapSpans columnSpans = SpansOf(columns, W);
    std::vector<int> columnWeightSums(static_cast<std::size_t>(D));
    for (int dx = 0; dx < D; ++dx) columnWeightSums[dx] = columns[dx].weightSum;
    const int* columnWeightSum = columnWeightSums.data();

    // The sums along source rows at every output column, where the taps read
    // one value v, v times their weights' sum: made when an output row first
    // needs them, in a ring of 8 rows (an output row's taps read at most 8
    // consecutive rows, and later output rows never read earlier ones).
    std::vector<int> ring(static_cast<std::size_t>(kTaps) * D);
    int ringRow[kTaps];
    std::fill(ringRow, ringRow + kTaps, -1);
    std::vector<int> values(static_cast<std::size_t>(W));
    const auto sumsAlong = [&](int r) {
        int* h = ring.data() + static_cast<std::size_t>(r % kTaps) * D;
        if (ringRow[r % kTaps] == r) return h;
        ringRow[r % kTaps] = r;
        const std::uint8_t* s = image.ptr<std::uint8_t>(r);
        for (int x = 0; x < W; ++x) values[x] = s[x];
        ForRuns(
            values.data(), W, columnSpans, D,
            [&](int first, int last, int v) {
                for (int dx = first; dx <= last; ++dx) h[dx] = v * columnWeightSum[dx];
            },
            [&](int first, int end) {
                for (int dx = first; dx < end; ++dx) {
                    const Taps& t = columns[dx];
                    int sum = 0;
                    for (int j = 0; j < kTaps; ++j) sum += s[t.index[j]] * t.weight[j];
                    h[dx] = sum;
                }
            });
        return h;
    };

    // Down the columns: where the 8 source rows of an output row hold one
    // value in every column of a run that contains a column's taps, its 64
    // pixels are that value.
    result.create(size, CV_8UC1);
    std::vector<int> columnValues(static_cast<std::size_t>(W));
    bool valuesMade = false;
    int valuesFirst = 0;  // the taps' first row (unclamped) the values were made for
    for (int dy = 0; dy < size.height; ++dy) {
        const Taps& t = rows[dy];
        if (!valuesMade || t.first != valuesFirst) {
            for (int x = 0; x < W; ++x) {
                const int v = image.ptr<std::uint8_t>(t.index[0])[x];
                int k = 1;
                while (k < kTaps && image.ptr<std::uint8_t>(t.index[k])[x] == v) ++k;
                columnValues[x] = k == kTaps ? v : -1;
            }
            valuesMade = true;
            valuesFirst = t.first;
        }
        std::uint8_t* out = result.ptr<std::uint8_t>(dy);
        const int* h[kTaps] = {};
        ForRuns(
            columnValues.data(), W, columnSpans, D,
            [&](int first, int last, int v) {
                if (v == 0) {
                    std::fill(out + first, out + last + 1, std::uint8_t{0});
                    return;
                }
                const int rowWeight = v * t.weightSum;
                for (int dx = first; dx <= last; ++dx) out[dx] = Rounded(rowWeight * columnWeightSum[dx]);
            },
            [&](int first, int end) {
                if (h[0] == nullptr)
                    for (int k = 0; k < kTaps; ++k) h[k] = sumsAlong(t.index[k]);
                for (int dx = first; dx < end; ++dx) {
                    int sum = 0;
                    for (int k = 0; k < kTaps; ++k) sum += h[k][dx] * t.weight[k];
                    out[dx] = Rounded(sum);
                }
            });
    }
    return result;
}

}  // namespace lesion

#include "review_signals.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace lesion::host {

namespace {

// Smoothing of the grey levels before the two-phase fit: speckle is a few
// pixels across and would otherwise dominate the variance.
constexpr double kSeparabilitySigma = 2.0;
// The ring is this share of the outline's equivalent radius wide, and at
// least kMinRingWidth pixels.
constexpr double kRingShare = 0.25;
constexpr int kMinRingWidth = 3;

void CheckInputs(const cv::Mat& image, cv::Rect roi) {
    CV_Assert(image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3 || image.channels() == 4));
    CV_Assert(roi.width > 0 && roi.height > 0 && (roi & cv::Rect(cv::Point(), image.size())) == roi);
}

cv::Mat Grey(const cv::Mat& region) {
    if (region.channels() == 1) return region;
    cv::Mat grey;
    cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// `outline` filled into a mask of `frame`'s size whose top-left pixel is
// `frame.tl()` in image coordinates.
cv::Mat FilledIn(const std::vector<cv::Point>& outline, cv::Rect frame) {
    cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8UC1);
    if (!outline.empty())
        cv::drawContours(mask, std::vector<std::vector<cv::Point>>{outline}, 0, cv::Scalar(255), cv::FILLED,
                         cv::LINE_8, cv::noArray(), INT_MAX, -frame.tl());
    return mask;
}

// Sums over the rectangle's pixels, split by the filled outline: of the
// grey levels and of the smoothed ones (and their squares). Integers: exact
// whatever the order.
struct RectangleSums {
    std::int64_t pixels = 0, inside = 0;
    std::int64_t grey = 0, greyInside = 0;
    std::int64_t smooth = 0, smoothSquares = 0, smoothInside = 0;
};

RectangleSums SumsOf(const cv::Mat& grey, const cv::Mat& smooth, const cv::Mat& filled) {
    RectangleSums s;
    s.pixels = static_cast<std::int64_t>(grey.total());
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* m = smooth.ptr<std::uint8_t>(y);
        const std::uint8_t* in = filled.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) {
            s.grey += g[x];
            s.smooth += m[x];
            s.smoothSquares += m[x] * m[x];
            if (in[x] == 0) continue;
            ++s.inside;
            s.greyInside += g[x];
            s.smoothInside += m[x];
        }
    }
    return s;
}

// The correlation ratio of the smoothed grey levels split by the outline:
// the square root of the between-phase over the total variance.
double Separability(const RectangleSums& s) {
    const double n = static_cast<double>(s.pixels), n1 = static_cast<double>(s.inside), n0 = n - n1;
    if (n0 == 0.0 || n1 == 0.0) return 0.0;
    const double mean = static_cast<double>(s.smooth) / n;
    const double variance = static_cast<double>(s.smoothSquares) / n - mean * mean;
    const double mean1 = static_cast<double>(s.smoothInside) / n1;
    const double mean0 = static_cast<double>(s.smooth - s.smoothInside) / n0;
    const double between = n0 * n1 / (n * n) * (mean1 - mean0) * (mean1 - mean0);
    return variance > 0.0 ? std::sqrt(std::min(1.0, between / variance)) : 0.0;
}

// The best Dice of `filled` (a mask of the rectangle's size holding `area`
// pixels) with the ellipses of ReviewSignals::ellipseFit. A pixel centre at
// (u, v) from the rectangle's centre, in halves of its width and height, lies
// in the ellipse of margin m % when (u² + v²) (1 + m / 50)² <= 1. Along a
// row the largest such m only falls from the centre outwards: one walk per
// half-row counts the pixels by it, running sums then give every ellipse's
// size and overlap.
double EllipseFit(const cv::Mat& filled, int area) {
    constexpr int kMost = kEllipseMaxMarginPercent;
    std::array<double, kMost + 1> widened{};
    for (int m = 0; m <= kMost; ++m) widened[static_cast<std::size_t>(m)] = (1.0 + m / 50.0) * (1.0 + m / 50.0);
    const int w = filled.cols, h = filled.rows;
    std::vector<double> u2(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        const double u = (2.0 * x + 1.0 - w) / w;
        u2[static_cast<std::size_t>(x)] = u * u;
    }
    std::array<std::int64_t, kMost + 1> pixels{}, overlap{};
    const auto count = [&](const std::uint8_t* in, double v2, int from, int to, int step) {
        int m = kMost;
        for (int x = from; x != to; x += step) {
            const double q = u2[static_cast<std::size_t>(x)] + v2;
            while (m >= 0 && q * widened[static_cast<std::size_t>(m)] > 1.0) --m;
            if (m < 0) return;
            ++pixels[static_cast<std::size_t>(m)];
            if (in[x] != 0) ++overlap[static_cast<std::size_t>(m)];
        }
    };
    for (int y = 0; y < h; ++y) {
        const double v = (2.0 * y + 1.0 - h) / h;
        const std::uint8_t* in = filled.ptr<std::uint8_t>(y);
        // The middle column (or the right one of the middle two) and the
        // columns to its right, then those to its left.
        count(in, v * v, w / 2, w, 1);
        count(in, v * v, w / 2 - 1, -1, -1);
    }
    double best = 0.0;
    std::int64_t ellipse = 0, shared = 0;
    for (int m = kMost; m >= 0; --m) {
        ellipse += pixels[static_cast<std::size_t>(m)];
        shared += overlap[static_cast<std::size_t>(m)];
        best = std::max(best, 2.0 * static_cast<double>(shared) / static_cast<double>(area + ellipse));
    }
    return best;
}

}  // namespace

ReviewSignals MeasureOutlineSignals(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline) {
    CheckInputs(image, roi);
    ReviewSignals signals;
    const cv::Mat inRoi = FilledIn(outline, roi);
    const int area = cv::countNonZero(inRoi);
    if (area == 0) return signals;
    signals.area = area;
    signals.ellipseFit = EllipseFit(inRoi, area);

    // The pixels read: the rectangle and the ring around the outline (it
    // reaches ringWidth past the outline's box), clipped to the image.
    const double radius = std::sqrt(area / CV_PI);
    const int ringWidth = std::max(kMinRingWidth, static_cast<int>(std::lround(kRingShare * radius)));
    const cv::Rect box = cv::boundingRect(outline) & roi;
    const cv::Rect window =
        (roi | ((box + cv::Size(2 * ringWidth, 2 * ringWidth)) - cv::Point(ringWidth, ringWidth))) &
        cv::Rect(cv::Point(), image.size());
    const cv::Mat grey = Grey(image(window));
    const cv::Rect roiInWindow = roi - window.tl();

    // 8-bit smoothing: OpenCV's fixed-point path, the same bits everywhere.
    // The rectangle's pixels alone (isolated: none from around it).
    cv::Mat smooth;
    cv::GaussianBlur(grey(roiInWindow), smooth, cv::Size(), kSeparabilitySigma, kSeparabilitySigma,
                     cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    const RectangleSums sums = SumsOf(grey(roiInWindow), smooth, inRoi);
    signals.separability = Separability(sums);

    // The ring: pixels outside the outline at most ringWidth rows and
    // columns from it (a square's dilation), found around the outline's box
    // only.
    const cv::Rect reach = ((box - window.tl() + cv::Size(2 * ringWidth, 2 * ringWidth)) -
                            cv::Point(ringWidth, ringWidth)) &
                           cv::Rect(cv::Point(), window.size());
    cv::Mat filled = cv::Mat::zeros(window.size(), CV_8UC1);
    inRoi.copyTo(filled(roiInWindow));
    cv::Mat ring;
    cv::dilate(filled(reach), ring,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ringWidth + 1, 2 * ringWidth + 1)),
               cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    ring &= ~filled(reach);
    const double inside = static_cast<double>(sums.greyInside) / static_cast<double>(sums.inside);
    const double around = cv::countNonZero(ring) > 0 ? cv::mean(grey(reach), ring)[0] : inside;
    signals.contrast = (around - inside) / (around + inside + 1.0);
    const std::int64_t restPixels = sums.pixels - sums.inside;
    const double rest =
        restPixels > 0 ? static_cast<double>(sums.grey - sums.greyInside) / static_cast<double>(restPixels) : around;
    signals.ringVsRest = (around - rest) / (around + rest + 1.0);
    return signals;
}

}  // namespace lesion::host

#include "review_signals.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include <opencv2/imgproc.hpp>

#include "library_call.hpp"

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

double Solidity(const std::vector<cv::Point>& outline, const cv::Mat& filled, cv::Rect frame) {
    std::vector<cv::Point> hull;
    cv::convexHull(outline, hull);
    const int hullPixels = cv::countNonZero(FilledIn(hull, frame));
    const int pixels = cv::countNonZero(filled);
    return hullPixels > 0 ? std::min(1.0, static_cast<double>(pixels) / hullPixels) : 0.0;
}

// Between-phase over total variance of `values` split by `inside`.
double TwoPhaseSeparability(const cv::Mat& values, const cv::Mat& inside) {
    const double total = static_cast<double>(values.total());
    const double n1 = cv::countNonZero(inside), n0 = total - n1;
    if (n0 == 0.0 || n1 == 0.0) return 0.0;
    cv::Scalar mean, deviation;
    cv::meanStdDev(values, mean, deviation);
    const double variance = deviation[0] * deviation[0];
    const double mean1 = cv::mean(values, inside)[0];
    const double mean0 = (total * mean[0] - n1 * mean1) / n0;
    const double between = n0 * n1 / (total * total) * (mean1 - mean0) * (mean1 - mean0);
    return variance > 0.0 ? std::min(1.0, between / variance) : 0.0;
}

double Dice(const cv::Mat& a, const cv::Mat& b) {
    const double sizes = static_cast<double>(cv::countNonZero(a)) + cv::countNonZero(b);
    return sizes > 0.0 ? 2.0 * cv::countNonZero(a & b) / sizes : 1.0;
}

}  // namespace

ReviewSignals MeasureOutlineSignals(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline) {
    CheckInputs(image, roi);
    ReviewSignals signals;
    const cv::Mat inRoi = FilledIn(outline, roi);
    const int area = cv::countNonZero(inRoi);
    if (area == 0) return signals;
    const double radius = std::sqrt(area / CV_PI);
    const int ringWidth = std::max(kMinRingWidth, static_cast<int>(std::lround(kRingShare * radius)));
    const cv::Rect frame = (roi + cv::Size(2 * ringWidth, 2 * ringWidth)) - cv::Point(ringWidth, ringWidth);
    const cv::Rect window = frame & cv::Rect(cv::Point(), image.size());
    const cv::Mat grey = Grey(image(window));
    const cv::Rect roiInWindow = roi - window.tl();

    // The outline lies inside the rectangle: what is filled outside it is
    // not counted.
    cv::Mat filled = cv::Mat::zeros(window.size(), CV_8UC1);
    inRoi.copyTo(filled(roiInWindow));
    signals.solidity = Solidity(outline, inRoi, roi);

    // 8-bit smoothing: OpenCV's fixed-point path, the same bits everywhere.
    cv::Mat smooth;
    cv::GaussianBlur(grey(roiInWindow), smooth, cv::Size(), kSeparabilitySigma, kSeparabilitySigma,
                     cv::BORDER_REPLICATE);
    signals.separability = TwoPhaseSeparability(smooth, filled(roiInWindow));

    // The ring: pixels outside the outline at most ringWidth rows and
    // columns from it (a square's dilation, cheap at any width), found
    // around the outline's box only.
    const cv::Rect reach = ((cv::boundingRect(outline) - window.tl() + cv::Size(2 * ringWidth, 2 * ringWidth)) -
                            cv::Point(ringWidth, ringWidth)) &
                           cv::Rect(cv::Point(), window.size());
    cv::Mat ring = cv::Mat::zeros(window.size(), CV_8UC1);
    cv::dilate(filled(reach), ring(reach),
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ringWidth + 1, 2 * ringWidth + 1)),
               cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    ring &= ~filled;
    const double inside = cv::mean(grey(reach), filled(reach))[0];
    const double around = cv::countNonZero(ring) > 0 ? cv::mean(grey(reach), ring(reach))[0] : inside;
    signals.contrast = (around - inside) / (around + inside + 1.0);
    return signals;
}

std::vector<cv::Rect> ShiftedRectangles(cv::Rect roi, cv::Size imageSize) {
    const int dx = std::max(1, static_cast<int>(std::lround(kStabilityShift * roi.width)));
    const int dy = std::max(1, static_cast<int>(std::lround(kStabilityShift * roi.height)));
    const auto inside = [&](cv::Rect r) {
        r.x = std::clamp(r.x, 0, std::max(0, imageSize.width - r.width));
        r.y = std::clamp(r.y, 0, std::max(0, imageSize.height - r.height));
        return r;
    };
    return {inside(roi - cv::Point(dx, 0)), inside(roi + cv::Point(dx, 0)), inside(roi - cv::Point(0, dy)),
            inside(roi + cv::Point(0, dy))};
}

double OutlineStability(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline) {
    CheckInputs(image, roi);
    // The library takes rows without padding.
    const cv::Mat pixels = image.isContinuous() ? image : image.clone();
    const std::vector<cv::Rect> shifted = ShiftedRectangles(roi, image.size());
    cv::Rect frame = roi;
    for (const cv::Rect& r : shifted) frame |= r;
    const cv::Mat ours = FilledIn(outline, frame);
    double lowest = 1.0;
    for (const cv::Rect& r : shifted) {
        const std::vector<cv::Point> theirs = OutlineWithLibrary(pixels, r).points;
        lowest = std::min(lowest, theirs.empty() ? 0.0 : Dice(ours, FilledIn(theirs, frame)));
    }
    return lowest;
}

}  // namespace lesion::host

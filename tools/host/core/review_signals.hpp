// The signals of an outline's review: what tells, from the image, the
// rectangle and the outline alone, that the library's outline is likely not
// the lesion. Each is a number with a fixed direction; review_score.hpp
// combines them.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

struct ReviewSignals {
    // The filled outline's pixels over those of its filled convex hull, in
    // (0, 1]: low for a ragged or lobed outline.
    double solidity = 0.0;
    // The share of the grey-level variance inside the rectangle (lightly
    // smoothed) that the two phases "inside the outline" and "rest of the
    // rectangle" explain, in [0, 1]: the between-phase variance over the
    // total. Low when the outline does not split the rectangle into two
    // distinct grey levels.
    double separability = 0.0;
    // (ring mean - inside mean) / (ring mean + inside mean + 1), in (-1, 1),
    // the ring being a band just outside the outline (clipped to the image):
    // positive for a region darker than its surroundings, as lesions are.
    double contrast = 0.0;
    // The lowest Dice of this outline with those of 4 rectangles shifted by
    // kStabilityShift of their width (left, right) and height (up, down), in
    // [0, 1]; negative when not measured (fast review). The lowest, not the
    // mean: one shift that loses the lesion is what marks a fragile outline.
    double stability = -1.0;
};

// The share of a rectangle's width or height it is shifted by for stability.
inline constexpr double kStabilityShift = 0.08;

// Fills the one-call signals (solidity, separability, contrast) of `outline`
// (image coordinates, in order, as ContourDetectKRV returns them) for
// `image` (CV_8U, 1, 3 or 4 channels, colour in blue-green-red order) and
// `roi` (inside the image, positive size). The outline is filled as the
// evaluation fills it (cv::drawContours, FILLED, LINE_8). `stability` is left
// at -1. An outline that fills no pixel of the rectangle gives all zeros.
// Throws cv::Exception on an unfit image or rectangle.
ReviewSignals MeasureOutlineSignals(const cv::Mat& image, cv::Rect roi,
                                    const std::vector<cv::Point>& outline);

// The 4 rectangles of the stability signal: `roi` moved left, right, up and
// down by kStabilityShift of its width or height (rounded, at least one
// pixel), each pushed back inside an image of `imageSize`. A rectangle that
// spans the image in one direction is not moved in it.
std::vector<cv::Rect> ShiftedRectangles(cv::Rect roi, cv::Size imageSize);

// The stability signal: calls ContourDetectKRV once for each of
// ShiftedRectangles(roi) and returns the lowest Dice of their filled outlines
// with the filled `outline` (a call that returns 0 counts as Dice 0). Same
// inputs as MeasureOutlineSignals.
double OutlineStability(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline);

}  // namespace lesion::host

// Pictures of a result: the overlay of one image and the contact sheet of an
// evaluation. Colours (BGR): the rectangle yellow, our outline magenta, the
// expert's outline green, the diameters cyan and orange, the width and depth callipers white, chosen to
// stand out on grey ultrasound and to stay apart for the common colour-vision deficiencies.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "measurements.hpp"

namespace lesion::host {

const cv::Scalar kRectangleColour(0, 255, 255);
const cv::Scalar kOutlineColour(255, 0, 255);
const cv::Scalar kExpertColour(0, 255, 0);
const cv::Scalar kLongAxisColour(255, 255, 0);   // cyan
const cv::Scalar kShortAxisColour(0, 140, 255);  // orange
const cv::Scalar kCalliperColour(255, 255, 255);  // white

// A new 8-bit BGR copy of a 1-, 3- or 4-channel image: grey repeated, a
// fourth channel dropped.
cv::Mat ToBgr(const cv::Mat& image);

// The width of the overlay's rectangle and outline: it grows with the image
// so that they stay visible when it is shown scaled down.
int OverlayLineWidth(cv::Size imageSize);

// The image as 8-bit BGR (grey repeated, a fourth channel dropped) with the
// rectangle and the outline drawn on it, OverlayLineWidth wide; same size as
// `image`.
cv::Mat DrawOverlay(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline);

// Draws the long and the short diameter of `m` on `overlay` (8-bit BGR),
// each labelled with its length beside its second end, and the width and
// depth as callipers (a horizontal and a vertical line with a tick across
// each end), labelled "W ..." and "D ..." likewise: in millimetres when the
// measurements have them, else in pixels. Returns the labels' boxes, for
// what is written after them to keep clear of.
std::vector<cv::Rect> DrawDiameters(cv::Mat& overlay, const Measurements& m);

// One case of the contact sheet.
struct SheetTile {
    cv::Mat image;                   // the whole image, 8-bit, 1, 3 or 4 channels
    cv::Mat expertMask;              // the expert mask, CV_8UC1, the image's size
    cv::Rect roi;                    // the case's rectangle, inside the image
    std::vector<cv::Point> outline;  // our outline in image coordinates (may be empty)
    std::string name;
    double dice = 0.0;
};

// A sheet of two labelled rows of tiles, the worst cases then the best: each
// tile is the rectangle's crop scaled into a square, the expert outline and
// ours drawn over it, the case name and Dice beneath. Either row may be empty.
cv::Mat DrawContactSheet(const std::vector<SheetTile>& worst, const std::vector<SheetTile>& best);

}  // namespace lesion::host

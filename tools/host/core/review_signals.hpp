// The signals of an outline's review: what tells, from the image, the
// rectangle and the outline alone, that the library's outline is likely not
// the lesion. Each is a number with a fixed direction (worse low);
// review_signal_table.hpp lists them and review_score.hpp combines them.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

struct ReviewSignals {
    // How well the outline agrees with the lesion the rectangle suggests: a
    // clinician draws the rectangle around a roughly elliptical lesion with
    // some margin. The best Dice of the filled outline with an ellipse
    // centred in the rectangle, its axes the rectangle's width and height
    // over 1 + 2m for a margin m of 0 to kEllipseMaxMarginPercent % (steps
    // of 1 %), in [0, 1]. Low for an outline much smaller than the
    // rectangle, off its centre or ragged.
    double ellipseFit = 0.0;
    // How well the two phases "inside the outline" and "rest of the
    // rectangle" explain the rectangle's grey levels (lightly smoothed): the
    // correlation ratio, the square root of the between-phase variance over
    // the total, in [0, 1]. Low when the outline does not split the
    // rectangle into two distinct grey levels.
    double separability = 0.0;
    // (ring mean - rest mean) / (ring mean + rest mean + 1), in (-1, 1): the
    // ring (a band just outside the outline, clipped to the image) against
    // the rectangle's pixels outside the outline. Low when the dark region
    // goes on past the outline, as when the outline is a part of the lesion.
    double ringVsRest = 0.0;
    // (ring mean - inside mean) / (ring mean + inside mean + 1), in (-1, 1):
    // positive for a region darker than its surroundings, as lesions are.
    double contrast = 0.0;
    // Not a signal: the pixels of the rectangle the filled outline covers
    // (0: no outline; the signals are then all 0).
    int area = 0;
};

inline constexpr int kEllipseMaxMarginPercent = 60;

// The signals of `outline` (image coordinates, in order, as
// ContourDetectKRV returns them) for `image` (CV_8U, 1, 3 or 4 channels,
// colour in blue-green-red order) and `roi` (inside the image, positive
// size). The outline is filled as the evaluation fills it
// (cv::drawContours, FILLED, LINE_8) and clipped to the rectangle. Only the
// rectangle's pixels and those of the ring around the outline are read. An
// outline that fills no pixel of the rectangle gives all zeros. Throws
// cv::Exception on an unfit image or rectangle.
ReviewSignals MeasureOutlineSignals(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline);

}  // namespace lesion::host

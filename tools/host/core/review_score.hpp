// The review of an outline: a score in [0, 1], higher meaning more likely
// wrong (Dice below 0.7 against an expert's outline), a flag and the reasons
// that drove it. The score is a fixed logistic combination of the signals of
// review_signal_table.hpp.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "review_signal_table.hpp"
#include "review_signals.hpp"

namespace lesion::host {

// The text of a reason, in a clinician's words: its signal's in the table,
// or "no outline found".
const char* ReviewReasonText(ReviewReason reason);

struct Review {
    double score = 1.0;
    bool flag = true;
    // When flagged, the reasons, strongest first; empty when not flagged.
    std::vector<ReviewReason> reasons;
    ReviewSignals signals;
};

// The reasons' texts joined by `separator`.
std::string JoinedReasons(const Review& review, const char* separator);

// The score, flag and reasons of measured signals. A flagged outline is
// given the signals that raise its log-odds by at least half of what the
// strongest one adds, strongest first. An outline with a signal below its
// row's flagBelow (a contrast below 0.02: nothing darker inside than around
// it) is flagged for that reason alone, its score raised to the threshold at
// least.
Review ScoreSignals(const ReviewSignals& signals);

// Measures the signals of `outline` (see MeasureOutlineSignals) and scores
// them. An outline that fills no pixel of the rectangle (an empty one, where
// the library returned 0) or is the rectangle's top-left corner alone (the
// library found no region) scores 1, flagged, for the reason "no outline
// found".
Review ReviewOutline(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline);

}  // namespace lesion::host

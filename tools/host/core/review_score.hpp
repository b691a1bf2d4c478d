// The review of an outline: a score in [0, 1], higher meaning more likely
// wrong (Dice below 0.7 against an expert's outline), a flag and the reasons
// that drove it. The score is a fixed logistic combination of the signals of
// review_signals.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "review_signals.hpp"

namespace lesion::host {

// kFull uses every signal, stability included (4 more library calls);
// kFast only the signals of the one outline.
enum class ReviewMode { kFull, kFast };

// "full" or "fast"; ParseReviewMode reads them back (nullopt for any other
// text).
const char* ReviewModeName(ReviewMode mode);
std::optional<ReviewMode> ParseReviewMode(std::string_view name);

// Why an outline is flagged: a signal that pushed the score up (solidity,
// separability, contrast, stability), or no outline at all.
enum class ReviewReason { kIrregularOutline, kGreyLevelsNotSeparated, kLowContrast, kUnstable, kNoOutline };

// In a clinician's words: "outline irregular", "lesion not separated from
// its surroundings", "lesion hardly darker than its surroundings", "outline
// changes when the rectangle moves", "no outline found".
const char* ReviewReasonText(ReviewReason reason);

struct Review {
    double score = 1.0;
    bool flag = true;
    // When flagged, the reasons, strongest first; empty when not flagged.
    std::vector<ReviewReason> reasons;
    ReviewMode mode = ReviewMode::kFull;
    ReviewSignals signals;
};

// The reasons' texts joined by `separator`.
std::string JoinedReasons(const Review& review, const char* separator);

// The score, flag and reasons of measured signals. kFull needs
// signals.stability >= 0. An outline without contrast (contrast below 0.02:
// nothing darker inside than around it) is flagged for that reason alone,
// its score raised to the threshold at least.
Review ScoreSignals(const ReviewSignals& signals, ReviewMode mode);

// Measures the signals of `outline` (see MeasureOutlineSignals; stability
// too in kFull) and scores them. An outline that fills no pixel of the
// rectangle (an empty one, where the library returned 0) or is the
// rectangle's top-left corner alone (the library found no region) scores 1,
// flagged, for the reason "no outline found".
Review ReviewOutline(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline,
                     ReviewMode mode);

}  // namespace lesion::host

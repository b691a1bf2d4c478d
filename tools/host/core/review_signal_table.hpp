// The review's signals, one row each: what every list of them is read
// from (the score's terms and rules, the reasons' texts, evaluate's columns,
// the C API's record and tools/review/fit_review.py, which reads the rows
// between its markers below).
#pragma once

#include <cstddef>
#include <limits>

#include "review_signals.hpp"

namespace lesion::host {

// Why an outline is flagged: a signal of the table that pushed the score up
// (in the table's order), or no outline at all.
enum class ReviewReason {
    kOutlineUnlikeRectangle,
    kGreyLevelsNotSeparated,
    kDarkPastOutline,
    kLowContrast,
    kNoOutline
};

struct ReviewSignalRow {
    const char* name;  // evaluate's column is review_<name>; the C API's and Python's name
    double ReviewSignals::*member;
    ReviewReason reason;     // named when the signal drives a flag
    const char* reasonText;  // ReviewReasonText(reason)
    int term;                // its place among the score model's terms; kNoTerm: not weighed
    // Below this value the outline is flagged for this reason alone, whatever
    // its score: what the fitting corpus never shows the fit cannot weigh.
    double flagBelow;
};

inline constexpr int kNoTerm = -1;
inline constexpr double kNoRule = -std::numeric_limits<double>::infinity();

// fit_review.py: signals
inline constexpr ReviewSignalRow kReviewSignalTable[] = {
    {"ellipse_fit", &ReviewSignals::ellipseFit, ReviewReason::kOutlineUnlikeRectangle,
     "outline does not fit the rectangle", 0, kNoRule},
    {"separability", &ReviewSignals::separability, ReviewReason::kGreyLevelsNotSeparated,
     "lesion not separated from its surroundings", 1, kNoRule},
    {"ring_vs_rest", &ReviewSignals::ringVsRest, ReviewReason::kDarkPastOutline,
     "dark region goes on past the outline", 2, kNoRule},
    // Below 0.02 the outline encloses nothing darker than its surroundings
    // (the corpus's lowest is 0.025): a flat or speckle-only rectangle.
    {"contrast", &ReviewSignals::contrast, ReviewReason::kLowContrast,
     "lesion hardly darker than its surroundings", kNoTerm, 0.02},
};
// fit_review.py: end of the signals

inline constexpr std::size_t kReviewSignalCount = sizeof kReviewSignalTable / sizeof kReviewSignalTable[0];

// The score model's terms: the rows with a place among them.
constexpr std::size_t ReviewTermCount() {
    std::size_t n = 0;
    for (const ReviewSignalRow& row : kReviewSignalTable) n += row.term != kNoTerm ? 1 : 0;
    return n;
}

}  // namespace lesion::host

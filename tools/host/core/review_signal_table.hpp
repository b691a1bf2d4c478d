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
enum class ReviewReason { kIrregularOutline, kGreyLevelsNotSeparated, kLowContrast, kUnstable, kNoOutline };

struct ReviewSignalRow {
    const char* name;  // evaluate's column is review_<name>
    double ReviewSignals::*member;
    ReviewReason reason;     // named when the signal drives a flag
    const char* reasonText;  // ReviewReasonText(reason)
    int term;                // its place among the score model's terms
    bool fullOnly;           // measured by the full review alone (it calls the library)
    // Below this value the outline is flagged for this reason alone, whatever
    // its score: what the fitting corpus never shows the fit cannot weigh.
    double flagBelow;
};

inline constexpr double kNoRule = -std::numeric_limits<double>::infinity();

// fit_review.py: signals
inline constexpr ReviewSignalRow kReviewSignalTable[] = {
    {"solidity", &ReviewSignals::solidity, ReviewReason::kIrregularOutline, "irregular outline", 0, false, kNoRule},
    {"separability", &ReviewSignals::separability, ReviewReason::kGreyLevelsNotSeparated,
     "grey levels not separated", 1, false, kNoRule},
    // Below 0.02 the outline encloses nothing darker than its surroundings
    // (the corpus's lowest is 0.025): a flat or speckle-only rectangle.
    {"contrast", &ReviewSignals::contrast, ReviewReason::kLowContrast, "low contrast with the surroundings", 2, false,
     0.02},
    {"stability", &ReviewSignals::stability, ReviewReason::kUnstable, "unstable under a shifted rectangle", 3, true,
     kNoRule},
};
// fit_review.py: end of the signals

inline constexpr std::size_t kReviewSignalCount = sizeof kReviewSignalTable / sizeof kReviewSignalTable[0];

}  // namespace lesion::host

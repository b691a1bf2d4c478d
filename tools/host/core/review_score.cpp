#include "review_score.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lesion::host {

namespace {

// One term of the logistic combination: weight * (signal - mean) / scale.
struct Term {
    double mean;
    double scale;
    double weight;
};

// The terms at the places the signal table's rows give.
struct Model {
    double intercept;
    std::array<Term, ReviewTermCount()> terms;
    double threshold;  // flagged at a score at or above it
};

// Fitted by tools/review/fit_review.py on the BUSI corpus (the expert mask's
// box widened by 0, 5, 10, 15, 20, 30 and 50 %; a failure is a Dice below 0.7
// against the expert's mask): logistic regression on the standardised
// signals with a small ridge penalty, validated on held-out images; the
// threshold is the lowest score that flags at most 10 % of the successes at
// margins 5-30 %. Every weight is negative (each signal is worse low, as its
// reason says): the script refuses a fit where one is not. It writes the
// block between the markers.
// fit_review.py: begin
constexpr Model kModel{-2.9493,
                       {{{0.8529, 0.0765, -1.2094},
                         {0.5997, 0.1604, -0.8518},
                         {-0.0199, 0.0542, -0.8711}}},
                       0.2324};
// fit_review.py: end

// A signal is named as a reason when it raises the log-odds by at least this
// share of what the strongest one adds.
constexpr double kReasonShare = 0.5;

}  // namespace

const char* ReviewReasonText(ReviewReason reason) {
    for (const ReviewSignalRow& row : kReviewSignalTable)
        if (row.reason == reason) return row.reasonText;
    return reason == ReviewReason::kNoOutline ? "no outline found" : "";
}

std::string JoinedReasons(const Review& review, const char* separator) {
    std::string text;
    for (const ReviewReason reason : review.reasons) {
        if (!text.empty()) text += separator;
        text += ReviewReasonText(reason);
    }
    return text;
}

Review ScoreSignals(const ReviewSignals& signals) {
    // What each signal adds to the log-odds; a rule that holds counts as
    // the strongest there is, so that its reason alone is named.
    std::array<double, kReviewSignalCount> contribution{};
    double logit = kModel.intercept;
    bool ruled = false;
    for (std::size_t i = 0; i < kReviewSignalCount; ++i) {
        const ReviewSignalRow& row = kReviewSignalTable[i];
        const double value = signals.*row.member;
        if (row.term != kNoTerm) {
            const Term& t = kModel.terms[static_cast<std::size_t>(row.term)];
            contribution[i] = t.weight * ((value - t.mean) / t.scale);
            logit += contribution[i];
        }
        if (value < row.flagBelow) {
            contribution[i] = std::numeric_limits<double>::infinity();
            ruled = true;
        }
    }
    Review review;
    review.signals = signals;
    review.score = 1.0 / (1.0 + std::exp(-logit));
    if (ruled) review.score = std::max(review.score, kModel.threshold);
    review.flag = review.score >= kModel.threshold;
    if (!review.flag) return review;
    std::array<std::size_t, kReviewSignalCount> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return contribution[a] > contribution[b]; });
    const double strongest = contribution[order[0]];
    // Every weight is negative: what raises the log-odds is below its mean.
    for (const std::size_t i : order)
        if (contribution[i] >= kReasonShare * strongest) review.reasons.push_back(kReviewSignalTable[i].reason);
    return review;
}

Review ReviewOutline(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline) {
    const ReviewSignals signals = MeasureOutlineSignals(image, roi, outline);
    // The rectangle's top-left corner alone is the library's answer when it
    // finds no region.
    const bool noRegion = outline.size() == 1 && outline[0] == roi.tl();
    if (signals.area == 0 || noRegion) {
        Review none;
        none.signals = signals;
        none.reasons = {ReviewReason::kNoOutline};
        return none;
    }
    return ScoreSignals(signals);
}

}  // namespace lesion::host

#include "review_score.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace lesion::host {

namespace {

// One term of the logistic combination: weight * (signal - mean) / scale.
struct Term {
    double mean;
    double scale;
    double weight;
};

// Signals in the order solidity, separability, contrast, stability.
struct Model {
    double intercept;
    std::array<Term, 4> terms;
    double threshold;  // flagged at a score at or above it
};

// Fitted by tools/review/fit_review.py on the BUSI corpus (the expert mask's
// box widened by 0, 5, 10, 15, 20, 30 and 50 %; a failure is a Dice below 0.7
// against the expert's mask): logistic regression on the standardised
// signals with a small ridge penalty, checked by 5 folds grouped by image;
// the threshold is the lowest score that flags at most 10 % of the successes
// at margins 5-30 %. The script writes the block between the markers.
// fit_review.py: begin
constexpr Model kFullModel{-2.4822,
                           {{{0.8807, 0.08, -0.637},
                             {0.3866, 0.1866, -0.5555},
                             {0.3841, 0.1945, 0.0925},
                             {0.8668, 0.0955, -0.5681}}},
                           0.2221};
constexpr Model kFastModel{-2.464,
                           {{{0.8807, 0.08, -0.7675},
                             {0.3866, 0.1866, -0.7619},
                             {0.3841, 0.1945, 0.1247},
                             {0.0, 1.0, 0.0}}},
                           0.2435};
// fit_review.py: end

// The reason of each signal, in the order of Model::terms.
constexpr ReviewReason kSignalReasons[] = {ReviewReason::kIrregularOutline, ReviewReason::kGreyLevelsNotSeparated,
                                           ReviewReason::kLowContrast, ReviewReason::kUnstable};
// Below this contrast the outline encloses nothing darker than its
// surroundings: flagged whatever the other signals say. No outline of the
// fitting corpus comes this low (its lowest is 0.025), so the fit cannot
// weigh such outlines; a flat or speckle-only rectangle gives them.
constexpr double kNoContrast = 0.02;
// A signal is named as a reason when it raises the log-odds by at least this
// share of what the strongest one adds.
constexpr double kReasonShare = 0.5;

}  // namespace

const char* ReviewReasonText(ReviewReason reason) {
    switch (reason) {
        case ReviewReason::kIrregularOutline: return "outline irregular";
        case ReviewReason::kGreyLevelsNotSeparated: return "lesion not separated from its surroundings";
        case ReviewReason::kLowContrast: return "lesion hardly darker than its surroundings";
        case ReviewReason::kUnstable: return "outline changes when the rectangle moves";
        case ReviewReason::kNoOutline: return "no outline found";
    }
    return "";
}

std::string JoinedReasons(const Review& review, const char* separator) {
    std::string text;
    for (const ReviewReason reason : review.reasons) {
        if (!text.empty()) text += separator;
        text += ReviewReasonText(reason);
    }
    return text;
}

const char* ReviewModeName(ReviewMode mode) { return mode == ReviewMode::kFull ? "full" : "fast"; }

std::optional<ReviewMode> ParseReviewMode(std::string_view name) {
    if (name == "full") return ReviewMode::kFull;
    if (name == "fast") return ReviewMode::kFast;
    return std::nullopt;
}

Review ScoreSignals(const ReviewSignals& signals, ReviewMode mode) {
    const Model& model = mode == ReviewMode::kFull ? kFullModel : kFastModel;
    const std::array<double, 4> values{signals.solidity, signals.separability, signals.contrast,
                                       mode == ReviewMode::kFull ? signals.stability : 0.0};
    CV_Assert(mode == ReviewMode::kFast || signals.stability >= 0.0);
    std::array<double, 4> contribution{};
    double logit = model.intercept;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Term& t = model.terms[i];
        contribution[i] = t.weight * ((values[i] - t.mean) / t.scale);
        logit += contribution[i];
    }
    Review review;
    review.mode = mode;
    review.signals = signals;
    review.score = 1.0 / (1.0 + std::exp(-logit));
    if (signals.contrast < kNoContrast) {
        review.score = std::max(review.score, model.threshold);
        contribution[2] = std::numeric_limits<double>::infinity();
    }
    review.flag = review.score >= model.threshold;
    if (!review.flag) return review;
    std::array<std::size_t, 4> order{0, 1, 2, 3};
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return contribution[a] > contribution[b]; });
    const double strongest = contribution[order[0]];
    // Every signal is worse low; one that raises the score from above its
    // mean (a weight of the other sign) is no reason. Without contrast, that
    // alone is named.
    for (const std::size_t i : order)
        if (contribution[i] > 0.0 && contribution[i] >= kReasonShare * strongest &&
            values[i] < model.terms[i].mean)
            review.reasons.push_back(kSignalReasons[i]);
    return review;
}

Review ReviewOutline(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline, ReviewMode mode) {
    ReviewSignals signals = MeasureOutlineSignals(image, roi, outline);
    // Solidity is 0 only when the outline fills no pixel. The rectangle's
    // top-left corner alone is the library's answer when it finds no region.
    const bool noRegion = outline.size() == 1 && outline[0] == roi.tl();
    if (signals.solidity <= 0.0 || noRegion) {
        Review none;
        none.mode = mode;
        none.signals = signals;
        none.reasons = {ReviewReason::kNoOutline};
        return none;
    }
    if (mode == ReviewMode::kFull) signals.stability = OutlineStability(image, roi, outline);
    return ScoreSignals(signals, mode);
}

}  // namespace lesion::host

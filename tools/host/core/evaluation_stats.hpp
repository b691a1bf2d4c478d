// Order statistics, the score summary and the agreement figures of an
// evaluation, for the command line and (Bland-Altman, through the C API) Python.
#pragma once

#include <cstddef>
#include <vector>

namespace lesion::host {

// Mean of the values; 0 when there are none.
double Mean(const std::vector<double>& values);

// Median: the middle value, or the mean of the two middle values of an even
// count; 0 when there are none.
double Median(std::vector<double> values);

// The p-th percentile by the nearest-rank rule: the smallest value with at
// least p percent of the values at or below it (p in (0, 100]); 0 when there
// are none.
double Percentile(std::vector<double> values, double p);

// A method's scores over the cases it ran, as both summaries print them.
// Dice >= kGoodDice counts as a good outline.
constexpr double kGoodDice = 0.7;
struct ScoreSummary {
    std::size_t cases = 0;
    double diceMean = 0.0, diceMedian = 0.0;
    double iouMean = 0.0, iouMedian = 0.0;
    double goodDicePercent = 0.0;  // share of the cases with Dice >= kGoodDice; 0 without cases
    double msMedian = 0.0, msP95 = 0.0;
};
// `dice`, `iou` and `ms` hold one value per case, in the same order.
ScoreSummary Summarise(const std::vector<double>& dice, const std::vector<double>& iou,
                       const std::vector<double>& ms);

// Bland-Altman agreement of paired measurements, from their differences
// (method minus reference): the mean difference (the bias) and the 95 %
// limits of agreement, mean -+ 1.96 standard deviations (n - 1 in the
// denominator; 0 below two pairs). All zero when there are none.
struct Agreement {
    std::size_t pairs = 0;
    double meanDifference = 0.0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
};
Agreement BlandAltman(const std::vector<double>& differences);

// Cohen's kappa of two ratings of the same cases, from their confusion table
// (confusion[i][j]: cases rated i by the first and j by the second; square),
// and its 95 % interval by the large-sample standard error
// sqrt(po (1 - po) / (n (1 - pe)^2)), po the observed agreement and pe the
// agreement the two ratings' shares give by chance. Kappa and interval NaN
// without cases or when chance alone agrees on every case (pe = 1).
struct Kappa {
    std::size_t cases = 0;
    double kappa = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};
Kappa CohenKappa(const std::vector<std::vector<std::size_t>>& confusion);

// The ROC area of a score meant to be higher for `positives` (RocArea) and
// its 95 % interval, area -+ 1.96 standard errors by DeLong's variance of
// the two samples' placement values, clipped to [0, 1]. Interval NaN below
// two of either; all NaN when either is empty.
struct RocInterval {
    double area = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};
RocInterval RocAreaWithInterval(const std::vector<double>& positives, const std::vector<double>& negatives);

// The area under the ROC curve of a score meant to be higher for failures:
// the probability that a failure's score exceeds a success's, ties counted
// half (the Mann-Whitney statistic). NaN when either list is empty.
double RocArea(const std::vector<double>& failures, const std::vector<double>& successes);

}  // namespace lesion::host

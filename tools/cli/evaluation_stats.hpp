// Order statistics and agreement figures of the evaluation summary.
#pragma once

#include <cstddef>
#include <vector>

namespace lesion::cli {

// Mean of the values; 0 when there are none.
double Mean(const std::vector<double>& values);

// Median: the middle value, or the mean of the two middle values of an even
// count; 0 when there are none.
double Median(std::vector<double> values);

// The p-th percentile by the nearest-rank rule: the smallest value with at
// least p percent of the values at or below it (p in (0, 100]); 0 when there
// are none.
double Percentile(std::vector<double> values, double p);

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

}  // namespace lesion::cli

namespace lesion::cli {

// The area under the ROC curve of a score meant to be higher for failures:
// the probability that a failure's score exceeds a success's, ties counted
// half (the Mann-Whitney statistic). NaN when either list is empty.
double RocArea(const std::vector<double>& failures, const std::vector<double>& successes);

}  // namespace lesion::cli

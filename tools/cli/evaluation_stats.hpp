// Order statistics of the evaluation summary.
#pragma once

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

}  // namespace lesion::cli

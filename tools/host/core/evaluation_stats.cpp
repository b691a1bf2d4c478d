#include "evaluation_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace lesion::host {

double Mean(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

ScoreSummary Summarise(const std::vector<double>& dice, const std::vector<double>& iou,
                       const std::vector<double>& ms) {
    ScoreSummary s;
    s.cases = dice.size();
    s.diceMean = Mean(dice);
    s.diceMedian = Median(dice);
    s.iouMean = Mean(iou);
    s.iouMedian = Median(iou);
    const auto good = std::count_if(dice.begin(), dice.end(), [](double d) { return d >= kGoodDice; });
    s.goodDicePercent = dice.empty() ? 0.0 : 100.0 * static_cast<double>(good) / static_cast<double>(dice.size());
    s.msMedian = Median(ms);
    s.msP95 = Percentile(ms, 95.0);
    return s;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
    return values[std::min(index, values.size() - 1)];
}

Agreement BlandAltman(const std::vector<double>& differences) {
    Agreement a;
    a.pairs = differences.size();
    if (differences.empty()) return a;
    a.meanDifference = Mean(differences);
    double squares = 0.0;
    for (const double d : differences) squares += (d - a.meanDifference) * (d - a.meanDifference);
    const double sd =
        differences.size() < 2 ? 0.0 : std::sqrt(squares / static_cast<double>(differences.size() - 1));
    a.lowerLimit = a.meanDifference - 1.96 * sd;
    a.upperLimit = a.meanDifference + 1.96 * sd;
    return a;
}

double RocArea(const std::vector<double>& failures, const std::vector<double>& successes) {
    if (failures.empty() || successes.empty()) return std::nan("");
    std::vector<double> sorted = successes;
    std::sort(sorted.begin(), sorted.end());
    double wins = 0.0;
    for (const double f : failures) {
        const auto below = std::lower_bound(sorted.begin(), sorted.end(), f);
        const auto notAbove = std::upper_bound(below, sorted.end(), f);
        wins += static_cast<double>(below - sorted.begin()) + 0.5 * static_cast<double>(notAbove - below);
    }
    return wins / (static_cast<double>(failures.size()) * static_cast<double>(successes.size()));
}

}  // namespace lesion::host

/*
 * Computes an evaluation's summary figures from plain vectors: averages, order statistics,
 * agreement and ROC areas. The functions share no state, and those that sort work on a copy, so a
 * caller's lists keep their order. Summarise and BlandAltman build on the small averages, and
 * RocAreaWithInterval joins RocArea with the variance of placement values. Empty input gives 0 for
 * averages and percentiles but NaN for ROC areas and kappa, where 0 would read as a result.
 */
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
    // The case count and the good share come from `dice` alone; the lengths of the three lists are
    // not compared.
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
    // For four values the middle pair is at indices 1 and 2; for five the middle is index 2.
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The rank counts from 1: for p = 95 and 10 values, 9.5 rounds up to 10, which is index 9, the
    // largest value.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    // A rank of 0 would wrap round when 1 is taken from the unsigned index, hence the floor of 1;
    // the min below keeps a rank past the end on the last value.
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
    // Differences 1 and 3 have mean 2 and squares summing to 2, so sd is 1.414 and the limits are
    // -0.77 and 4.77.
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
        // Sorting one list lets two binary searches replace comparing every pair. Failure 3
        // against successes 1, 3, 5 has one below and one tie: 1.5 wins of 3 pairs, an area of
        // 0.5.
        const auto below = std::lower_bound(sorted.begin(), sorted.end(), f);
        const auto notAbove = std::upper_bound(below, sorted.end(), f);
        wins += static_cast<double>(below - sorted.begin()) + 0.5 * static_cast<double>(notAbove - below);
    }
    return wins / (static_cast<double>(failures.size()) * static_cast<double>(successes.size()));
}

Kappa CohenKappa(const std::vector<std::vector<std::size_t>>& confusion) {
    Kappa k;
    const std::size_t levels = confusion.size();
    std::vector<double> first(levels, 0.0), second(levels, 0.0);
    double agreed = 0.0;
    for (std::size_t i = 0; i < levels; ++i)
        for (std::size_t j = 0; j < levels; ++j) {
            const std::size_t n = confusion[i].at(j);
            k.cases += n;
            first[i] += static_cast<double>(n);
            second[j] += static_cast<double>(n);
            if (i == j) agreed += static_cast<double>(n);
        }
    const double n = static_cast<double>(k.cases);
    double chance = 0.0;
    for (std::size_t i = 0; i < levels; ++i) chance += first[i] * second[i];
    // Compared as counts, before any division, so that pe = 1 is caught without rounding and 1 -
    // pe below is never 0.
    if (k.cases == 0 || chance == n * n) {
        k.kappa = k.lower = k.upper = std::nan("");
        return k;
    }
    // The table {20, 5}, {10, 15} has 50 cases and 35 agreed, so po = 0.7; chance is 25 x 30 + 25
    // x 20 = 1250, so pe = 0.5 and kappa = 0.4.
    const double po = agreed / n, pe = chance / (n * n);
    k.kappa = (po - pe) / (1.0 - pe);
    const double se = std::sqrt(po * (1.0 - po) / (n * (1.0 - pe) * (1.0 - pe)));
    k.lower = k.kappa - 1.96 * se;
    k.upper = k.kappa + 1.96 * se;
    return k;
}

namespace {

// For each of `scores`, the share of `others` below it, ties counted half.
std::vector<double> Placements(const std::vector<double>& scores, std::vector<double> others, bool below) {
    std::sort(others.begin(), others.end());
    std::vector<double> placements;
    for (const double s : scores) {
        const auto low = std::lower_bound(others.begin(), others.end(), s);
        const auto high = std::upper_bound(low, others.end(), s);
        const double under = static_cast<double>(low - others.begin()), over = static_cast<double>(others.end() - high);
        // With `below` false the share above is taken instead, so the placements of either sample
        // average to the ROC area.
        placements.push_back(((below ? under : over) + 0.5 * static_cast<double>(high - low)) /
                             static_cast<double>(others.size()));
    }
    return placements;
}

// Needs at least two values, since it divides by n - 1; RocAreaWithInterval checks this first.
double SampleVariance(const std::vector<double>& values) {
    const double mean = Mean(values);
    double squares = 0.0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    return squares / static_cast<double>(values.size() - 1);
}

}  // namespace

RocInterval RocAreaWithInterval(const std::vector<double>& positives, const std::vector<double>& negatives) {
    RocInterval r;
    r.area = RocArea(positives, negatives);
    // Without this return a NaN standard error would pass through the max and min below as the
    // interval 0 to 1, which looks like a real result.
    if (std::isnan(r.area) || positives.size() < 2 || negatives.size() < 2) {
        r.lower = r.upper = std::nan("");
        return r;
    }
    const double se = std::sqrt(SampleVariance(Placements(positives, negatives, true)) / positives.size() +
                                SampleVariance(Placements(negatives, positives, false)) / negatives.size());
    r.lower = std::max(0.0, r.area - 1.96 * se);
    r.upper = std::min(1.0, r.area + 1.96 * se);
    return r;
}

}  // namespace lesion::host

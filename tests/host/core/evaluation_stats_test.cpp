// The evaluation's agreement and separation figures on small cases worked
// by hand: Cohen's kappa with its interval, the ROC area with DeLong's.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation_stats.hpp"

namespace lesion::host {
namespace {

TEST(EvaluationStats, CohenKappaAndItsInterval) {
    // po = 35/50, pe = (25*30 + 25*20)/50^2 = 0.5: kappa 0.4, standard error
    // sqrt(0.7 * 0.3 / (50 * 0.25)).
    const Kappa k = CohenKappa({{20, 5}, {10, 15}});
    EXPECT_EQ(k.cases, 50u);
    EXPECT_NEAR(k.kappa, 0.4, 1e-12);
    EXPECT_NEAR(k.lower, 0.4 - 1.96 * std::sqrt(0.0168), 1e-12);
    EXPECT_NEAR(k.upper, 0.4 + 1.96 * std::sqrt(0.0168), 1e-12);
    // The two ratings swapped (the transpose) agree as much; with the first
    // one's labels swapped they agree less than chance.
    EXPECT_NEAR(CohenKappa({{20, 10}, {5, 15}}).kappa, 0.4, 1e-12);
    EXPECT_LT(CohenKappa({{5, 20}, {15, 10}}).kappa, 0.0);
    // Three levels agreeing on every case.
    const Kappa all = CohenKappa({{4, 0, 0}, {0, 3, 0}, {0, 0, 5}});
    EXPECT_EQ(all.kappa, 1.0);
    EXPECT_EQ(all.lower, 1.0);
    // Undefined: no case, or every case in one level for both.
    EXPECT_TRUE(std::isnan(CohenKappa({{0, 0}, {0, 0}}).kappa));
    EXPECT_TRUE(std::isnan(CohenKappa({{9, 0}, {0, 0}}).kappa));
}

TEST(EvaluationStats, RocAreaWithDeLongsInterval) {
    // Placements of the positives 5/6 and 1, of the negatives 1, 1, 3/4:
    // se = sqrt(var(5/6, 1) / 2 + var(1, 1, 3/4) / 3).
    const RocInterval r = RocAreaWithInterval({3, 4}, {1, 2, 3});
    EXPECT_NEAR(r.area, 11.0 / 12.0, 1e-12);
    const double se = std::sqrt((1.0 / 72.0) / 2.0 + (1.0 / 48.0) / 3.0);
    EXPECT_NEAR(r.lower, 11.0 / 12.0 - 1.96 * se, 1e-12);
    EXPECT_EQ(r.upper, 1.0);  // clipped
    // A score the wrong way round has the mirrored area and interval.
    const RocInterval mirrored = RocAreaWithInterval({1, 2, 3}, {3, 4});
    EXPECT_NEAR(mirrored.area, 1.0 / 12.0, 1e-12);
    EXPECT_NEAR(mirrored.upper, 1.0 / 12.0 + 1.96 * se, 1e-12);
    EXPECT_EQ(mirrored.lower, 0.0);
    EXPECT_TRUE(std::isnan(RocAreaWithInterval({1}, {0, 2}).lower));
    EXPECT_TRUE(std::isnan(RocAreaWithInterval({}, {0, 2}).area));
}

}  // namespace
}  // namespace lesion::host

/*
 * Checks which weights and window scale ChooseRsfParameters picks for a mean grey value, and that
 * the other parameters stay constant.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "levelset/levelset.hpp"

namespace lesion {
namespace {

TEST(ChooseRsfParameters, TableOfMeans) {
    struct Case {
        float mean;
        double lambda2, sigma;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each band includes its lower end: 48 gives 1.2, the next float below it 1.4, and likewise at
    // 19. NaN, the mean under an empty mask, has its own row.
    const Case cases[] = {
        {255.0f, 1.2, 5.0},
        {48.0f, 1.2, 5.0},
        {std::nextafter(48.0f, 0.0f), 1.4, 5.0},
        {19.0f, 1.4, 5.0},
        {std::nextafter(19.0f, 0.0f), 1.6, 7.0},
        {0.0f, 1.6, 7.0},
        {nan, 1.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean);
        const RsfParameters p = ChooseRsfParameters(c.mean);
        EXPECT_EQ(p.lambda2, c.lambda2);
        EXPECT_EQ(p.sigma, c.sigma);
        // The rest is the same for every lesion.
        EXPECT_EQ(p.lambda1, 1.0);
        EXPECT_EQ(p.timestep, 0.1);
        EXPECT_EQ(p.epsilon, 1.0);
        EXPECT_EQ(p.nu, 170.0);
        EXPECT_EQ(p.mu, 1.0);
        EXPECT_EQ(p.steps, 15);
    }
}

}  // namespace
}  // namespace lesion

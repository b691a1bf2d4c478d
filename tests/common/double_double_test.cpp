// The error-free transformations and double-double operations behind the
// library's own maths functions, on arguments where each term of their
// formulas shows: an error only the reversed order, a tie or the low parts'
// product carries.
#include <cmath>

#include <gtest/gtest.h>

#include "common/double_double.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

using test::Bits;

// Exact equality of the bits (so that -0 and +0 differ).
#define EXPECT_SAME_DOUBLE(got, expected) \
    EXPECT_EQ(Bits(got), Bits(expected)) << std::hexfloat << (got) << " for " << (expected)

struct PairCase {
    double a, b;
    double high, low;  // the expected result
};

TEST(DoubleDouble, TwoSumGivesTheRoundedSumAndItsExactError) {
    const PairCase cases[] = {
        {1.0, 0x1p-60, 1.0, 0x1p-60},
        {0x1p-60, 1.0, 1.0, 0x1p-60},                            // smaller first
        {0x1p53, 1.0, 0x1p53, 1.0},                              // a tie, to even
        {0x1.fffffffffffffp-1, 0x1p-54, 1.0, -0x1p-54},          // a tie, rounded up
        {-0x1p-70, 0x1.8p+3, 0x1.8p+3, -0x1p-70},
        {1.0, -1.0, 0.0, 0.0},
    };
    for (const PairCase& c : cases) {
        double sum, error;
        TwoSum(c.a, c.b, sum, error);
        EXPECT_SAME_DOUBLE(sum, c.high);
        EXPECT_SAME_DOUBLE(error, c.low);
        if (std::fabs(c.a) >= std::fabs(c.b)) {
            FastTwoSum(c.a, c.b, sum, error);
            EXPECT_SAME_DOUBLE(sum, c.high);
            EXPECT_SAME_DOUBLE(error, c.low);
        }
    }
}

// Each half with at most 26 significant bits, the two summing to the value.
TEST(DoubleDouble, SplitGivesTwoHalvesOf26Bits) {
    for (const double a : {1.0 / 3.0, 0x1.fffffffffffffp+0, 3.141592653589793, -0x1.23456789abcdfp-300,
                           0x1.0000001p+0, 0x1.fffffffp+700}) {
        double high, low;
        Split(a, high, low);
        EXPECT_SAME_DOUBLE(high + low, a);
        for (const double half : {high, low}) {
            int exponent;
            const double significand = std::frexp(half, &exponent);
            EXPECT_EQ(std::ldexp(significand, 26), std::trunc(std::ldexp(significand, 26)))
                << std::hexfloat << half << " of " << a;
        }
    }
}

TEST(DoubleDouble, TwoProductGivesTheRoundedProductAndItsExactError) {
    const PairCase cases[] = {
        // The error is the low halves' product alone.
        {0x1.0000000000001p+0, 0x1.0000000000001p+0, 0x1.0000000000002p+0, 0x1p-104},
        {0x1.fffffffffffffp+500, 0x1.fffffffffffffp+500, 0x1.ffffffffffffep+1001, 0x1p+896},
        {0x1.00000004p+0, 0x1.fffffff8p-1, 1.0, -0x1p-60},       // 1 - 2^-60
        {3.0, 0x1.5555555555555p-2, 1.0, -0x1p-54},             // a tie, rounded up
        {-0x1.8p+0, 0x1.0000000000001p+0, -0x1.8000000000002p+0, 0x1p-53},
        // Full significands: halves of more than 26 bits would round.
        {0x1.5555555555555p-2, 0x1.921fb54442d18p+1, 0x1.0c152382d7365p+0, 0x1.2500c749f87cp-56},
    };
    for (const PairCase& c : cases) {
        double product, error;
        TwoProduct(c.a, c.b, product, error);
        EXPECT_SAME_DOUBLE(product, c.high);
        EXPECT_SAME_DOUBLE(error, c.low);
    }
}

TEST(DoubleDouble, AddAndMultiplyCarryTheLowParts) {
    struct Case {
        DoubleDouble x, y;
        DoubleDouble sum, product;
    };
    const Case cases[] = {
        // The highs' sum is a tie; the lows push it up.
        {{1.0, 0x1p-60}, {0x1p-53, 0x1p-110}, {0x1.0000000000001p+0, -0x1.fcp-54},
         {0x1p-53, 0x1.2p-110}},
        // Each cross term alone.
        {{1.0, 0x1p-60}, {3.0, 0.0}, {4.0, 0x1p-60}, {3.0, 0x1.8p-59}},
        {{3.0, 0.0}, {1.0, 0x1p-60}, {4.0, 0x1p-60}, {3.0, 0x1.8p-59}},
        // The highs' product error.
        {{0x1.0000000000001p+0, 0.0}, {0x1.0000000000001p+0, 0.0}, {0x1.0000000000001p+1, 0.0},
         {0x1.0000000000002p+0, 0x1p-104}},
    };
    for (const Case& c : cases) {
        const DoubleDouble sum = Add(c.x, c.y), product = Multiply(c.x, c.y);
        EXPECT_SAME_DOUBLE(sum.high, c.sum.high);
        EXPECT_SAME_DOUBLE(sum.low, c.sum.low);
        EXPECT_SAME_DOUBLE(product.high, c.product.high);
        EXPECT_SAME_DOUBLE(product.low, c.product.low);
    }
}

}  // namespace
}  // namespace lesion

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

using test::Bits;

double Next(double x, double toward) { return std::nextafter(x, toward); }

struct AtanCase {
    double x;
    double expected;  // the double nearest to atan(x), from MPFR
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHalfPi = 0x1.921fb54442d18p+0;

// Zeros, subnormals and the smallest arguments return themselves, the
// largest pi / 2; the last five are level-set values of corpus evolutions
// whose arctangent glibc 2.36 rounds the wrong way (the first with its FMA
// variant only, the others with both variants).
const AtanCase kCases[] = {
    {0.0, 0.0},
    {-0.0, -0.0},
    {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
    {-std::numeric_limits<double>::min(), -std::numeric_limits<double>::min()},
    {0x1.fffffffffffffp-28, 0x1.fffffffffffffp-28},
    {0x1p-27, 0x1p-27},
    {1.0, 0x1.921fb54442d18p-1},
    {-1.0, -0x1.921fb54442d18p-1},
    {0x1p53, kHalfPi},
    {0x1.fffffffffffffp+52, kHalfPi},
    {std::numeric_limits<double>::max(), kHalfPi},
    {kInf, kHalfPi},
    {-kInf, -kHalfPi},
    {0x1.7ca2db13398fp-4, 0x1.7b8bcd83375e8p-4},
    {0x1.04fd6110e883cp+2, 0x1.548fee0afda6cp+0},
    {-0x1.063a63a7a15efp+2, -0x1.54d7890b04927p+0},
    {0x1.3f799d3d67dbap+2, 0x1.5f827c3a4c9fdp+0},
    {0x1.5aff72ab29b41p+2, 0x1.636ea1f2a2c32p+0},
};

// Each case alone, and all of them in one row (so in the lanes of every
// SIMD path, beside each other).
template <std::size_t N>
void ExpectTheNearestDoubles(const AtanCase (&cases)[N]) {
    std::vector<double> row;
    for (const AtanCase& c : cases) {
        EXPECT_EQ(Bits(CorrectlyRoundedAtan(c.x)), Bits(c.expected)) << std::hexfloat << c.x;
        row.push_back(c.x);
    }
    for (const SimdPath path : test::AvailableSimdPaths()) {
        std::vector<double> out(row.size());
        ElementwiseAtanRow(row.data(), out.data(), static_cast<int>(row.size()), path);
        for (std::size_t j = 0; j < row.size(); ++j)
            EXPECT_EQ(Bits(out[j]), Bits(cases[j].expected))
                << std::hexfloat << row[j] << " on " << test::SimdPathName(path);
    }
}

TEST(CorrectlyRoundedAtan, GivesTheNearestDoubleOnSpecialAndMisroundedArguments) {
    ExpectTheNearestDoubles(kCases);
    EXPECT_TRUE(std::isnan(CorrectlyRoundedAtan(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(CorrectlyRoundedAtan(-std::numeric_limits<double>::quiet_NaN())));
}

// Arguments whose arctangent lies close to a midpoint between two doubles,
// found by search and checked against MPFR. On the first nine the fast
// evaluation's own sum lies beyond the midpoint (by up to 2^-67.7 of the
// value; most are below 2^-7, where no breakpoint reduces the argument), so
// that only its error bound keeps the wrong double out; on the last five,
// within 2^-81 to 2^-85 of it, the fast sum is right but left open and the
// double-double evaluation decides. A fast bound of 2^-68 instead of 2^-63,
// or a double-double sum or product that drops a low part, returns the
// wrong double for some.
const AtanCase kHardToRound[] = {
    {0x1.aa80f7a69638ap-8, 0x1.aa7f6d0d2373dp-8},
    {-0x1.ecb188515d09dp-8, -0x1.ecaf2805bc1f3p-8},
    {0x1.e3adfa6795028p-8, 0x1.e3abbae34dc8dp-8},
    {0x1.fd28f8238c384p-8, 0x1.fd2658cb208b5p-8},
    {-0x1.753030f59bb48p-8, -0x1.752f289ccc949p-8},
    {0x1.66b29e200c27dp-8, 0x1.66b1b36405aaep-8},
    {0x1.34dca1a66d549p-9, 0x1.34dc7c2f4a298p-9},
    {0x1.5ea1cb2623d8ap-2, 0x1.51d1860ef56c7p-2},
    {-0x1.472f6579d4157p-12, -0x1.472f64c7ae58dp-12},
    {0x1.4b7940d5b112fp+4, 0x1.85c6c8e70986bp+0},
    {-0x1.0d6c389e7d844p+7, -0x1.9039399be49cp+0},
    {0x1.8c5fa427efe39p+9, 0x1.91cd09e3f96a8p+0},
    {0x1.4367b3272bde5p-15, 0x1.4367b3247bb15p-15},
    {0x1.3c5cada58a239p-3, 0x1.39e18f6482a2cp-3},
};

TEST(CorrectlyRoundedAtan, HardToRoundArgumentsGiveTheNearestDoubleOnEveryPath) {
    ExpectTheNearestDoubles(kHardToRound);
}

// The fast path against the fixed-point one, which shares nothing with it
// but the reduction's bounds: random arguments over every binade it covers
// and the edges of its breakpoints (each breakpoint itself, where u = 0, and
// the doubles on either side of a change of table entry).
TEST(CorrectlyRoundedAtan, AgreesWithExactAtanOverItsWholeRange) {
    std::vector<double> arguments;
    std::mt19937_64 random(27);
    std::uniform_int_distribution<int> exponent(-27, 52);
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    for (int i = 0; i < 1500; ++i) {
        const double x = std::ldexp(significand(random), exponent(random));
        arguments.push_back(i % 2 ? x : -x);
    }
    for (const double edge : {0x1p-7, 0x1.04p-7, 0x1.fcp-1, 1.0, 0x1.04p+0, 2.0, 0x1.7cp+2, 0x1.fcp+51}) {
        arguments.push_back(edge);
        arguments.push_back(Next(edge, 0.0));
        arguments.push_back(Next(edge, kInf));
    }
    for (const double x : arguments) {
        if (std::fabs(x) >= 0x1p53) continue;
        ASSERT_EQ(Bits(CorrectlyRoundedAtan(x)), Bits(ExactAtan(x))) << std::hexfloat << x;
    }
}

// On every SIMD path, rows of every length up to two vectors and more (so
// whole vectors and every size of the last part), special values mixed into
// the lanes, in place or not: each element's scalar arctangent.
TEST(ElementwiseAtanRow, GivesEachElementsCorrectlyRoundedAtanOnEveryPath) {
    std::vector<double> values;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> level(-70.0, 70.0);
    for (int i = 0; i < 301; ++i) values.push_back(level(random));
    values[3] = 0.0;
    values[10] = kInf;
    values[17] = -0x1p-30;
    // Beyond the reduction, where the fast evaluation is wrong, in each lane
    // of a vector of every width; then more values outside it.
    const double beyond[] = {kInf, 0x1p60, -0x1p53, 1e300, -kInf, std::numeric_limits<double>::max(),
                             0x1p54, -0x1p70};
    for (int k = 0; k < 8; ++k) values[40 + k] = beyond[k];
    values[50] = std::numeric_limits<double>::quiet_NaN();
    values[51] = std::numeric_limits<double>::denorm_min();
    values[52] = -0x1p-28;
    values[53] = -0.0;
    values[300] = 0x1.04fd6110e883cp+2;
    for (const SimdPath path : test::AvailableSimdPaths())
        for (const int length : {1, 2, 3, 5, 7, 8, 9, 13, 15, 16, 17, 301}) {
            SCOPED_TRACE(testing::Message() << test::SimdPathName(path) << ", " << length << " values");
            std::vector<double> out(length), inPlace(values.begin(), values.begin() + length);
            ElementwiseAtanRow(values.data(), out.data(), length, path);
            ElementwiseAtanRow(inPlace.data(), inPlace.data(), length, path);
            for (int j = 0; j < length; ++j) {
                const double expected = CorrectlyRoundedAtan(values[j]);
                ASSERT_EQ(Bits(out[j]), Bits(expected)) << j;
                ASSERT_EQ(Bits(inPlace[j]), Bits(expected)) << j;
            }
        }
}

}  // namespace
}  // namespace lesion

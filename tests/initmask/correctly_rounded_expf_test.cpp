#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "initmask/initmask.hpp"

namespace lesion {
namespace {

std::uint32_t Bits(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

struct ExpfCase {
    float x;
    float expected;  // the float nearest to e^x, from MPFR
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// The ends of the finite and of the non-zero results, subnormal results,
// zeros and infinities; two arguments of the corpus's prior maps that glibc
// 2.36 rounds the wrong way; and the one float (a search of all floats from
// -110 to 89 found no other) whose e^x lies within the fast evaluation's
// bound, 2^-51, of a midpoint between two floats: 2^-52 above it, so that
// the double-double evaluation's side of the midpoint picks the float.
const ExpfCase kCases[] = {
    {0.0f, 1.0f},
    {-0.0f, 1.0f},
    {0x1p-30f, 1.0f},
    {-0x1p-30f, 1.0f},
    {1.0f, 0x1.5bf0a8p+1f},
    {-1.0f, 0x1.78b564p-2f},
    {10.0f, 0x1.5829dcp+14f},
    {0x1.62e42ep+6f, 0x1.ffff08p+127f},
    {0x1.62e43p+6f, kInf},
    {kInf, kInf},
    {-0x1.5ep+6f, 0x1.b2cafp-127f},
    {-0x1.68p+6f, 0x1.1d85p-130f},
    {-0x1.9p+6f, 0x1.bp-145f},
    {-0x1.9fe368p+6f, 0x1p-149f},
    {-0x1.9fe36ap+6f, 0.0f},
    {-kInf, 0.0f},
    {-0x1.067928p+0f, 0x1.6f4d6cp-2f},
    {-0x1.ec554p-2f, 0x1.3c90cep-1f},
    {-0x1.e1dbe2p-8f, 0x1.fc3fd2p-1f},
};

TEST(CorrectlyRoundedExpf, GivesTheNearestFloatOnEdgesAndMisroundedArguments) {
    for (const ExpfCase& c : kCases)
        EXPECT_EQ(Bits(CorrectlyRoundedExpf(c.x)), Bits(c.expected)) << std::hexfloat << c.x;
    EXPECT_TRUE(std::isnan(CorrectlyRoundedExpf(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace lesion

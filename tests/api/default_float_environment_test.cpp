// The guard every call computes under: inside it the thread has the default
// floating-point environment whatever the host set (subnormal numbers kept,
// which no outline shows), and afterwards the host's own settings and flags
// again. Also where fenv_t leaves flush-to-zero and denormals-are-zero out
// (Windows' C runtime, Wine's).
#include <cfenv>
#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "api/default_float_environment.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define LESION_TEST_MXCSR 1
#endif

namespace {

#ifdef LESION_TEST_MXCSR
constexpr unsigned kDefaultCsr = 0x1F80;  // exceptions masked, to nearest, no FTZ/DAZ, no flags
constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
constexpr unsigned kRoundingBits = 0x6000, kRoundUp = 0x4000;
constexpr unsigned kInvalidMask = 0x0080, kDivideByZeroFlag = 0x0004;
#endif

// A subnormal operand kept and a subnormal result kept: what FTZ and DAZ
// would turn into 0.
bool SubnormalsKept() {
    volatile float tiny = FLT_MIN / 4.0f;  // subnormal
    volatile float half = 0.5f;
    const float product = tiny * half;     // subnormal operand, subnormal result
    const float doubled = tiny + tiny;
    return product != 0.0f && doubled == FLT_MIN / 2.0f;
}

struct HostSetting {
    const char* name;
    unsigned csr;  // the whole MXCSR the host runs with
};

TEST(DefaultFloatEnvironment, DefaultInsideAndTheHostsOwnAfter) {
#ifndef LESION_TEST_MXCSR
    GTEST_SKIP() << "no SSE control register on this processor";
#else
    const HostSetting settings[] = {
        {"default", kDefaultCsr},
        {"FTZ and DAZ", kDefaultCsr | kFlushToZero | kDenormalsAreZero},
        {"upward, FTZ", (kDefaultCsr & ~kRoundingBits) | kRoundUp | kFlushToZero},
        {"DAZ, invalid unmasked, a flag raised",
         (kDefaultCsr & ~kInvalidMask) | kDenormalsAreZero | kDivideByZeroFlag},
    };
    for (const HostSetting& s : settings) {
        SCOPED_TRACE(s.name);
        _mm_setcsr(s.csr);
        unsigned inside = 0;
        int roundingInside = -1;
        int flagsInside = -1;
        bool subnormalsInside = false;
        {
            const lesion::DefaultFloatEnvironment guard;
            inside = _mm_getcsr();
            roundingInside = std::fegetround();
            flagsInside = std::fetestexcept(FE_ALL_EXCEPT);
            subnormalsInside = SubnormalsKept();
        }
        const unsigned after = _mm_getcsr();
        _mm_setcsr(kDefaultCsr);
        // Status flags raised inside (the subnormal arithmetic raises
        // underflow and inexact) do not count against the default.
        EXPECT_EQ(inside & ~0x3Fu, kDefaultCsr);
        EXPECT_EQ(roundingInside, FE_TONEAREST);
        EXPECT_EQ(flagsInside, 0);
        EXPECT_TRUE(subnormalsInside);
        EXPECT_EQ(after, s.csr) << std::hex << after << " instead of " << s.csr;
    }
#endif
}

// The C environment too: rounding mode and flags set through <cfenv> come
// back, and none raised inside reaches the host.
TEST(DefaultFloatEnvironment, RestoresTheCEnvironment) {
    for (const int rounding : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(rounding);
        std::fesetenv(FE_DFL_ENV);
        std::fesetround(rounding);
        std::feraiseexcept(FE_DIVBYZERO);
        {
            const lesion::DefaultFloatEnvironment guard;
            volatile double zero = 0.0;
            volatile double one = 1.0;
            volatile double q = one / (one + zero * 3.0);
            (void)q;
            std::feraiseexcept(FE_INEXACT);
        }
        const int roundingAfter = std::fegetround();
        const int flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetenv(FE_DFL_ENV);
        EXPECT_EQ(roundingAfter, rounding);
        EXPECT_EQ(flagsAfter, FE_DIVBYZERO);
    }
}

}  // namespace

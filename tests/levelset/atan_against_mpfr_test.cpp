// CorrectlyRoundedAtan, its SIMD lanes and ExactAtan against MPFR's
// correctly rounded arctangent. The sweep takes 10^6 arguments;
// LESION_ATAN_SWEEP_COUNT sets another count (10^8 takes about half a minute
// on eight threads):
//
//   LESION_ATAN_SWEEP_COUNT=100000000 build/tests/levelset/test_atan_mpfr
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// MPFR's arctangent of x rounded to the nearest double.
class MpfrAtan {
public:
    MpfrAtan() { mpfr_init2(value_, 256); }
    ~MpfrAtan() {
        mpfr_clear(value_);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // the thread's constants (pi, ...)
    }
    MpfrAtan(const MpfrAtan&) = delete;
    MpfrAtan& operator=(const MpfrAtan&) = delete;

    double operator()(double x) {
        mpfr_set_d(value_, x, MPFR_RNDN);
        mpfr_atan(value_, value_, MPFR_RNDN);
        return mpfr_get_d(value_, MPFR_RNDN);
    }

private:
    mpfr_t value_;
};

bool SameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The i-th argument of a sweep, by thirds: any finite double (a random
// binade, subnormals included, either sign); the level set's range,
// |x| from 2^-20 to 2^11 over binades (the corpus evolutions give
// 2^-18 <= |x| < 2^10); and uniform in [-64, 64], where most of them lie.
double SweepArgument(std::mt19937_64& random, std::uint64_t i) {
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    const double sign = (random() & 1u) ? -1.0 : 1.0;
    switch (i % 3) {
        case 0: {
            const int exponent = static_cast<int>(random() % 2098) - 1074;  // 2^-1074 .. 2^1023
            return sign * std::ldexp(significand(random), exponent);
        }
        case 1: {
            const int exponent = static_cast<int>(random() % 31) - 20;
            return sign * std::ldexp(significand(random), exponent);
        }
        default:
            return std::uniform_real_distribution<double>(-64.0, 64.0)(random);
    }
}

std::uint64_t SweepCount() {
    const char* text = std::getenv("LESION_ATAN_SWEEP_COUNT");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 1000000u;
}

// CorrectlyRoundedAtan, and ElementwiseAtanRow on every SIMD path (rows of
// 61 arguments: whole vectors and a last part on every path).
TEST(AtanAgainstMpfr, SweepOverEveryBinadeAndTheLevelSetsRangeGivesNoDifference) {
    const std::uint64_t count = SweepCount();
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::vector<SimdPath> paths = test::AvailableSimdPaths();
    constexpr int kRow = 61;
    std::vector<std::uint64_t> differences(threads, 0);
    std::vector<std::string> firstDifference(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            MpfrAtan reference;
            std::mt19937_64 random(1000 + t);
            double row[kRow], out[kRow];
            int filled = 0;
            const auto check = [&](double x, double got, const std::string& how) {
                const double expected = reference(x);
                if (SameBits(got, expected)) return;
                if (differences[t]++ == 0) {
                    std::ostringstream s;
                    s << std::hexfloat << how << " atan(" << x << ") = " << got << ", MPFR " << expected;
                    firstDifference[t] = s.str();
                }
            };
            for (std::uint64_t i = t; i < count; i += threads) {
                const double x = SweepArgument(random, i);
                check(x, CorrectlyRoundedAtan(x), "");
                row[filled++] = x;
                if (filled < kRow && i + threads < count) continue;
                for (const SimdPath path : paths) {
                    ElementwiseAtanRow(row, out, filled, path);
                    for (int j = 0; j < filled; ++j)
                        if (!SameBits(out[j], CorrectlyRoundedAtan(row[j])))
                            check(row[j], out[j], test::SimdPathName(path) + " lanes:");
                }
                filled = 0;
            }
        });
    for (std::thread& w : workers) w.join();
    std::uint64_t total = 0;
    for (unsigned t = 0; t < threads; ++t) {
        total += differences[t];
        EXPECT_EQ(differences[t], 0u) << firstDifference[t];
    }
    std::printf("%llu arguments, %llu differences\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(total));
}

// The edges: zeros, subnormals, the ends of the reduction, infinities, NaN.
TEST(AtanAgainstMpfr, SpecialValuesGiveMpfrsResult) {
    MpfrAtan reference;
    const double inf = std::numeric_limits<double>::infinity();
    for (const double base :
         {0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 0x1p-27,
          0x1p-26, 0x1p-7, 1.0, 0x1p53, std::numeric_limits<double>::max(), inf,
          std::numeric_limits<double>::quiet_NaN()}) {
        for (const double x : {base, std::nextafter(base, 0.0), std::nextafter(base, inf)}) {
            EXPECT_TRUE(SameBits(CorrectlyRoundedAtan(x), reference(x))) << std::hexfloat << x;
            EXPECT_TRUE(SameBits(CorrectlyRoundedAtan(-x), reference(-x))) << std::hexfloat << -x;
        }
    }
}

// The fixed-point fallback on its own, over every binade it serves.
TEST(AtanAgainstMpfr, ExactAtanGivesMpfrsResult) {
    MpfrAtan reference;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    for (int i = 0; i < 8000; ++i) {
        const double x = std::ldexp(significand(random), -27 + i % 80);
        ASSERT_TRUE(SameBits(ExactAtan(x), reference(x))) << std::hexfloat << x;
        ASSERT_TRUE(SameBits(ExactAtan(-x), reference(-x))) << std::hexfloat << -x;
    }
}

}  // namespace
}  // namespace lesion

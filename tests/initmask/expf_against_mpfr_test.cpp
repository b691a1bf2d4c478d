// CorrectlyRoundedExpf against MPFR's correctly rounded exponential on every
// 1021st float (4.2 million, all binades, both signs);
// LESION_EXPF_SWEEP_STRIDE=1 checks all 2^32 floats (about twenty minutes on
// eight threads):
//
//   LESION_EXPF_SWEEP_STRIDE=1 build/tests/initmask/test_expf_mpfr
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "initmask/initmask.hpp"

namespace lesion {
namespace {

// MPFR's exponential of x rounded to the nearest float, subnormals included.
// The exponent range is MPFR's per thread: each thread makes its own.
class MpfrExpf {
public:
    MpfrExpf() {
        // MPFR's significands lie in [1/2, 1), so an exponent of -148 makes the smallest positive
        // value 2^-149, the least subnormal float, and 128 puts the largest just below 2^128. The
        // precision of 24 bits is that of a normal float.
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
        mpfr_init2(value_, 24);
    }
    // Has to run on the thread that used the object, because the cache it frees is that thread's
    // own.
    ~MpfrExpf() {
        mpfr_clear(value_);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // the thread's constants (pi, ...)
    }
    // An mpfr_t points to storage it owns; a copy would have it cleared twice.
    MpfrExpf(const MpfrExpf&) = delete;
    MpfrExpf& operator=(const MpfrExpf&) = delete;

    float operator()(float x) {
        mpfr_set_flt(value_, x, MPFR_RNDN);
        const int ternary = mpfr_exp(value_, value_, MPFR_RNDN);
        // Subnormal floats have fewer than 24 bits: a result near 2^-130 keeps 20, down to 2^-149.
        // The ternary value tells which way mpfr_exp rounded, so this second rounding still gives
        // the float nearest to the exact result.
        mpfr_subnormalize(value_, ternary, MPFR_RNDN);
        return mpfr_get_flt(value_, MPFR_RNDN);
    }

private:
    mpfr_t value_;
};

// Unset or empty gives 1021. Text that is not a number parses as 0 and is raised to 1, the full
// sweep; a step of 0 would never end the loop.
std::uint64_t SweepStride() {
    const char* text = std::getenv("LESION_EXPF_SWEEP_STRIDE");
    const std::uint64_t stride = text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 1021u;
    return std::max<std::uint64_t>(stride, 1);
}

TEST(ExpfAgainstMpfr, SweepOverAllFloatsGivesNoDifference) {
    const std::uint64_t stride = SweepStride();
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::uint64_t> differences(threads, 0), checked(threads, 0);
    std::vector<std::string> firstDifference(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            MpfrExpf reference;
            // Workers interleave: with 8 threads and stride 1021, worker 0 takes patterns 0, 8168,
            // ... and worker 1 takes 1021, 9189, .... The counter needs 64 bits, as a 32-bit one
            // would wrap before reaching 2^32.
            for (std::uint64_t bits = t * stride; bits < (std::uint64_t{1} << 32); bits += threads * stride) {
                const auto pattern = static_cast<std::uint32_t>(bits);
                float x;
                std::memcpy(&x, &pattern, sizeof x);
                if (std::isnan(x)) continue;
                ++checked[t];
                const float got = CorrectlyRoundedExpf(x), expected = reference(x);
                // Compares bits, so zeros of different sign count as a difference.
                if (std::memcmp(&got, &expected, sizeof got) == 0) continue;
                if (differences[t]++ == 0) {
                    std::ostringstream s;
                    s << std::hexfloat << "expf(" << x << ") = " << got << ", MPFR " << expected;
                    firstDifference[t] = s.str();
                }
            }
        });
    // Each worker writes only its own slots, without a lock; the totals may be read only after
    // this join.
    for (std::thread& w : workers) w.join();
    std::uint64_t total = 0, count = 0;
    for (unsigned t = 0; t < threads; ++t) {
        total += differences[t];
        count += checked[t];
        EXPECT_EQ(differences[t], 0u) << firstDifference[t];
    }
    std::printf("%llu floats, %llu differences\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(total));
}

}  // namespace
}  // namespace lesion

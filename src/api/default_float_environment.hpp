// The floating-point environment a call computes under.
#pragma once

#include <cfenv>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define LESION_HAS_MXCSR 1
#endif

namespace lesion {

// For its lifetime, the calling thread computes under the default
// floating-point environment: round to nearest, ties to even, subnormal
// numbers kept (flush-to-zero and denormals-are-zero off) and every exception
// masked. The outline depends on the last bit of many roundings, and hosts
// (graphics, audio, numerical code) do change these settings; under another
// rounding mode the outline changes, and OpenCV's kernels can even
// corrupt memory. The destructor gives the thread its own environment
// back, status flags included, on every way out of the call.
class DefaultFloatEnvironment {
public:
    DefaultFloatEnvironment() {
        std::fegetenv(&saved_);
#ifdef LESION_HAS_MXCSR
        // fenv_t does not hold flush-to-zero and denormals-are-zero everywhere.
        savedCsr_ = _mm_getcsr();
#endif
        std::fesetenv(FE_DFL_ENV);
#ifdef LESION_HAS_MXCSR
        _mm_setcsr(kDefaultCsr);
#endif
    }
    ~DefaultFloatEnvironment() {
        std::fesetenv(&saved_);
#ifdef LESION_HAS_MXCSR
        _mm_setcsr(savedCsr_);
#endif
    }
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;

private:
    std::fenv_t saved_{};
#ifdef LESION_HAS_MXCSR
    // All six exceptions masked, round to nearest, FTZ and DAZ off, no flags.
    static constexpr unsigned kDefaultCsr = 0x1F80;
    unsigned savedCsr_ = 0;
#endif
};

}  // namespace lesion

// The fast evaluation of CorrectlyRoundedAtan and its rounding test, for a
// double or a GCC vector of doubles whose lanes each do the scalar
// operations (no fused multiply-add: the build contracts nothing), so that
// every lane gives the scalar bits. Internal to the level-set subsystem;
// every function has internal linkage, since the files compiled for one
// instruction set include this header.
//
// For 2^-27 <= a = |x| < 2^53 the argument is reduced by a breakpoint c: a
// with all but the top six fraction bits cleared (c = 0 below 2^-7), so that
// atan(a) = atan(c) + atan(u), u = (a - c) / (1 + a c), |u| < 2^-7, with
// atan(c) from a table as a double-double. u is formed as a double-double
// (a - c is exact, a c and the division error-free), atan(u) from its Taylor
// series, whose tail the fast evaluation carries in plain doubles.
#pragma once

#include <cstdint>

#include "common/double_double.hpp"

namespace lesion {

using Bits64 = std::uint64_t;

constexpr Bits64 kSignMask = 0x8000000000000000u;
constexpr Bits64 kSmallestReduced = 0x3E40000000000000u;    // 2^-27
constexpr Bits64 kLargestReducedEnd = 0x4340000000000000u;  // 2^53
constexpr Bits64 kFirstBreakpoint = 0x3F80000000000000u;    // 2^-7
constexpr Bits64 kBreakpointLowBits = (Bits64{1} << 46) - 1;
// The table index of a breakpoint from 2^-7 on is its top 18 bits, less
// those of 2^-7 (biased exponent 1016, no fraction bits) plus 64.
constexpr Bits64 kBreakpointIndexOffset = (kFirstBreakpoint >> 46) - 64;

// Relative error bound of the fast evaluation, well above the largest error
// measured on 10^8 arguments (below 2^-66).
constexpr double kFastErrorBound = 0x1p-63;

// atan(c) = [0] + [1] for the breakpoint c of each index (atan_table.inc);
// indices 1 to 63 are not used.
extern const double kAtanOfBreakpoint[][2];

// The whole function, for every double (levelset.hpp): the lanes' fallback.
double CorrectlyRoundedAtan(double x);

// a c = high + low exactly, high = a c rounded: c has at most seven
// significant bits, so a c splits into two exact products.
template <typename V>
static inline void ProductWithBreakpoint(V a, V c, V& high, V& low) {
    V aHigh, aLow;
    Split(a, aHigh, aLow);
    TwoSum(aHigh * c, aLow * c, high, low);
}

// u = (a - c) / (1 + a c) as uHigh + uLow, relative error below 2^-100.
//
// Its two exact products (a c and uHigh times the denominator) may come from
// an instruction set's fused multiply-add instead (elementwise_rows_lanes.inc
// declares such forms before this header): the rounded product and its
// error are exact either way (no product here underflows or overflows), so
// every value, the error bound and the result stay the same.
template <typename V>
static inline void ReducedArgument(V a, V c, V& uHigh, V& uLow) {
    const V numerator = a - c;
    V productHigh, productLow;
    ProductWithBreakpoint(a, c, productHigh, productLow);
    V oneHigh, oneLow;
    TwoSum(V{} + 1.0, productHigh, oneHigh, oneLow);
    V denominatorHigh, denominatorLow;
    FastTwoSum(oneHigh, oneLow + productLow, denominatorHigh, denominatorLow);
    uHigh = numerator / denominatorHigh;
    V backHigh, backLow;
    TwoProduct(uHigh, denominatorHigh, backHigh, backLow);
    const V remainder = ((numerator - backHigh) - backLow) - uHigh * denominatorLow;
    uLow = remainder / denominatorHigh;
}

// atan(c) + atan(u) as resultHigh + resultLow with resultHigh the sum
// rounded: the fast evaluation, the series' tail u^3 (-1/3 + u^2/5 - ...)
// in plain doubles.
template <typename V>
static inline void FastAtan(V a, V c, V tableHigh, V tableLow, V& resultHigh, V& resultLow) {
    V uHigh, uLow;
    ReducedArgument(a, c, uHigh, uLow);
    const V s = uHigh * uHigh;
    const V series =
        s * (-0x1.5555555555555p-2 +
             s * (0x1.999999999999ap-3 +
                  s * (-0x1.2492492492492p-3 +
                       s * (0x1.c71c71c71c71cp-4 + s * (-0x1.745d1745d1746p-4 + s * 0x1.3b13b13b13b14p-4)))));
    // atan(uHigh + uLow) = atan(uHigh) + uLow (1 - u^2) + O(uLow u^4)
    const V tail = (uHigh * series + (uLow - uLow * s));
    V sum, sumError;
    TwoSum(tableHigh, uHigh, sum, sumError);
    FastTwoSum(sum, sumError + (tableLow + tail), resultHigh, resultLow);
}

// Whether every value within `bound` relative of high + low rounds to high,
// given |high| (a mask of lanes for vectors).
template <typename V>
static inline auto RoundsSurely(V high, V low, V magnitudeOfHigh, double bound) {
    const V margin = magnitudeOfHigh * bound;
    return high + (low + margin) == high + (low - margin);
}

}  // namespace lesion

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/double_double.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

namespace {

#include "levelset/atan_table.inc"

// The arctangent is correctly rounded for every double, from plain IEEE
// double operations (no fused multiply-add: the build contracts nothing), so
// its bits are the same with every C runtime and processor.
//
// For 2^-27 <= a = |x| < 2^53 the argument is reduced by a breakpoint c: a
// with all but the top six fraction bits cleared (c = 0 below 2^-7), so that
// atan(a) = atan(c) + atan(u), u = (a - c) / (1 + a c), |u| < 2^-7, with
// atan(c) from a table as a double-double. u is formed as a double-double
// (a - c is exact, a c and the division error-free), atan(u) from its Taylor
// series. A fast evaluation carries the series' tail in plain doubles; when
// its error bound leaves the rounding open, a double-double evaluation of
// the tail follows, and when that too leaves it open, ExactAtan.
// Below 2^-27, atan(x) rounds to x; from 2^53 up, to the double nearest pi / 2.

using Bits64 = std::uint64_t;

constexpr Bits64 kSignMask = 0x8000000000000000u;
constexpr Bits64 kSmallestReduced = 0x3E40000000000000u;  // 2^-27
constexpr Bits64 kLargestReducedEnd = 0x4340000000000000u;  // 2^53
constexpr Bits64 kFirstBreakpoint = 0x3F80000000000000u;  // 2^-7
constexpr Bits64 kBreakpointLowBits = (Bits64{1} << 46) - 1;
constexpr double kHalfPi = 0x1.921fb54442d18p+0;  // nearest double

// Relative error bounds of the two evaluations, each well above the error
// measured on 10^8 arguments: the fast one below 2^-66, the double-double
// one below 2^-100.
constexpr double kFastErrorBound = 0x1p-63;
constexpr double kDoubleDoubleErrorBound = 0x1p-95;

Bits64 BitsOf(double x) {
    Bits64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double FromBits(Bits64 bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// u = (a - c) / (1 + a c) as uHigh + uLow, relative error below 2^-100.
// c has at most seven significant bits, so a c splits into two exact
// products.
template <typename V>
void ReducedArgument(V a, V c, V& uHigh, V& uLow) {
    const V numerator = a - c;
    V aHigh, aLow;
    Split(a, aHigh, aLow);
    V productHigh, productLow;
    TwoSum(aHigh * c, aLow * c, productHigh, productLow);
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
void FastAtan(V a, V c, V tableHigh, V tableLow, V& resultHigh, V& resultLow) {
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

// The same sum with the series' terms to u^7 in double-double, the rest in
// plain doubles.
DoubleDouble DoubleDoubleAtan(double a, double c, double tableHigh, double tableLow) {
    double uHigh, uLow;
    ReducedArgument(a, c, uHigh, uLow);
    FastTwoSum(uHigh, uLow, uHigh, uLow);
    const DoubleDouble u{uHigh, uLow};
    const DoubleDouble s = Multiply(u, u);
    const double sh = s.high;
    const double rest =
        0x1.c71c71c71c71cp-4 +
        sh * (-0x1.745d1745d1746p-4 +
              sh * (0x1.3b13b13b13b14p-4 + sh * (-0x1.1111111111111p-4 + sh * 0x1.e1e1e1e1e1e1ep-5)));
    DoubleDouble series = Add({-0x1.2492492492492p-3, -0x1.2492492492492p-57}, Multiply(s, {rest, 0.0}));
    series = Add({0x1.999999999999ap-3, -0x1.999999999999ap-57}, Multiply(s, series));
    series = Add({-0x1.5555555555555p-2, -0x1.5555555555555p-56}, Multiply(s, series));
    const DoubleDouble atanOfU = Add(u, Multiply(u, Multiply(s, series)));
    return Add({tableHigh, tableLow}, atanOfU);
}

// Whether every value within `bound` relative of high + low rounds to high.
bool RoundsSurely(double high, double low, double bound) {
    const double margin = std::fabs(high) * bound;
    return high + (low + margin) == high + (low - margin);
}

// The breakpoint of 2^-27 <= a < 2^53 and its table index.
int BreakpointIndex(Bits64 aBits) {
    if (aBits < kFirstBreakpoint) return 0;
    return static_cast<int>(((aBits >> 52) - 1015) * 64 + ((aBits >> 46) & 63));
}

double Breakpoint(Bits64 aBits) {
    return aBits < kFirstBreakpoint ? 0.0 : FromBits(aBits & ~kBreakpointLowBits);
}

// atan(a) for 2^-27 <= a < 2^53 once the fast evaluation left the rounding
// open.
double ReducedAtanSlowly(double a) {
    const Bits64 bits = BitsOf(a);
    const int index = BreakpointIndex(bits);
    const DoubleDouble r =
        DoubleDoubleAtan(a, Breakpoint(bits), kAtanOfBreakpoint[index][0], kAtanOfBreakpoint[index][1]);
    if (RoundsSurely(r.high, r.low, kDoubleDoubleErrorBound)) return r.high;
    return ExactAtan(a);
}

// atan(x) outside 2^-27 <= |x| < 2^53, and NaN.
double AtanOutsideReduction(double x, Bits64 magnitudeBits) {
    if (magnitudeBits < kSmallestReduced) return x;
    if (std::isnan(x)) return x + x;
    return std::copysign(kHalfPi, x);
}

using Pair = double __attribute__((vector_size(16)));

}  // namespace

double CorrectlyRoundedAtan(double x) {
    const Bits64 magnitudeBits = BitsOf(x) & ~kSignMask;
    if (magnitudeBits < kSmallestReduced || magnitudeBits >= kLargestReducedEnd)
        return AtanOutsideReduction(x, magnitudeBits);
    const double a = FromBits(magnitudeBits);
    const int index = BreakpointIndex(magnitudeBits);
    double high, low;
    FastAtan(a, Breakpoint(magnitudeBits), kAtanOfBreakpoint[index][0], kAtanOfBreakpoint[index][1], high,
             low);
    const double magnitude = RoundsSurely(high, low, kFastErrorBound) ? high : ReducedAtanSlowly(a);
    return std::copysign(magnitude, x);
}

// Two elements at a time in SSE2 lanes (the x86-64 baseline), each lane doing
// the scalar operations; a pair with an element outside the reduction, or a
// lane whose rounding the fast evaluation leaves open, goes through the
// scalar path for that element.
void ElementwiseAtanRow(const double* in, double* out, int cols) {
    int j = 0;
    for (; j + 1 < cols; j += 2) {
        const double x0 = in[j], x1 = in[j + 1];  // read first: `out` may be `in`
        const Bits64 m0 = BitsOf(x0) & ~kSignMask, m1 = BitsOf(x1) & ~kSignMask;
        if (m0 < kSmallestReduced || m0 >= kLargestReducedEnd || m1 < kSmallestReduced ||
            m1 >= kLargestReducedEnd) {
            out[j] = CorrectlyRoundedAtan(x0);
            out[j + 1] = CorrectlyRoundedAtan(x1);
            continue;
        }
        const int i0 = BreakpointIndex(m0), i1 = BreakpointIndex(m1);
        const Pair a = {FromBits(m0), FromBits(m1)};
        const Pair c = {Breakpoint(m0), Breakpoint(m1)};
        const Pair tableHigh = {kAtanOfBreakpoint[i0][0], kAtanOfBreakpoint[i1][0]};
        const Pair tableLow = {kAtanOfBreakpoint[i0][1], kAtanOfBreakpoint[i1][1]};
        Pair high, low;
        FastAtan(a, c, tableHigh, tableLow, high, low);
        const double r0 = RoundsSurely(high[0], low[0], kFastErrorBound) ? high[0] : ReducedAtanSlowly(a[0]);
        const double r1 = RoundsSurely(high[1], low[1], kFastErrorBound) ? high[1] : ReducedAtanSlowly(a[1]);
        out[j] = std::copysign(r0, x0);
        out[j + 1] = std::copysign(r1, x1);
    }
    if (j < cols) out[j] = CorrectlyRoundedAtan(in[j]);
}

}  // namespace lesion

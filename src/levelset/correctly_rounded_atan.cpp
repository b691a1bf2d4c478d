#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/double_double.hpp"
#include "levelset/atan_fast_path.hpp"
#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

#include "levelset/atan_table.inc"

namespace {

// The arctangent is correctly rounded for every double, from plain IEEE
// double operations (no fused multiply-add: the build contracts nothing), so
// its bits are the same with every C runtime and processor.
//
// For 2^-27 <= |x| < 2^53, the fast evaluation of atan_fast_path.hpp; when
// its error bound leaves the rounding open, a double-double evaluation of
// the series' tail follows, and when that too leaves it open, ExactAtan.
// Below 2^-27, atan(x) rounds to x; from 2^53 up, to the double nearest pi / 2.

constexpr double kHalfPi = 0x1.921fb54442d18p+0;  // nearest double

// Relative error bound of the double-double evaluation, well above the
// error measured on 10^8 arguments (below 2^-100).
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

// The same sum as FastAtan with the series' terms to u^7 in double-double,
// the rest in plain doubles.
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

// The breakpoint of 2^-27 <= a < 2^53 and its table index.
int BreakpointIndex(Bits64 aBits) {
    if (aBits < kFirstBreakpoint) return 0;
    return static_cast<int>((aBits >> 46) - kBreakpointIndexOffset);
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
    if (RoundsSurely(r.high, r.low, std::fabs(r.high), kDoubleDoubleErrorBound)) return r.high;
    return ExactAtan(a);
}

// atan(x) outside 2^-27 <= |x| < 2^53, and NaN.
double AtanOutsideReduction(double x, Bits64 magnitudeBits) {
    if (magnitudeBits < kSmallestReduced) return x;
    if (std::isnan(x)) return x + x;
    return std::copysign(kHalfPi, x);
}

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
    const double magnitude =
        RoundsSurely(high, low, std::fabs(high), kFastErrorBound) ? high : ReducedAtanSlowly(a);
    return std::copysign(magnitude, x);
}

void ElementwiseAtanRow(const double* in, double* out, int cols, SimdPath path) {
    rows::RowsFor(path).atan(in, out, cols);
}

}  // namespace lesion

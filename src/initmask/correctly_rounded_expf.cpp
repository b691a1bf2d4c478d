#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/double_double.hpp"
#include "initmask/initmask.hpp"

namespace lesion {

namespace {

#include "initmask/expf_table.inc"

// e^x = 2^k 2^(j/64) e^r with x = (64 k + j) ln(2) / 64 + r, |r| <= ln(2) / 128:
// 2^(j/64) from a table as a double-double, e^r - 1 from its Taylor series.
// The fast evaluation in plain doubles comes within 2^-52.9 relative (the
// largest error on 5 million arguments against MPFR: 2^-52.99); when it
// lies within kFastErrorBound of a midpoint between two floats, a
// double-double evaluation (largest error measured: 2^-104.9) decides. Every
// float's result has been checked against MPFR. Scaling by 2^k is exact in double
// precision for every float result, subnormal ones included, so the only
// rounding to float is the last conversion.

constexpr double kFastErrorBound = 0x1p-51;
constexpr double kSmallestNormalFloat = 0x1p-126;
constexpr double kSixtyFourOverLn2 = 0x1.71547652b82fep+6;
constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer
// Beyond these e^x rounds to infinity or to zero.
constexpr float kOverflowFrom = 89.0f;
constexpr float kZeroBelow = -110.0f;

struct Reduction {
    int k;
    int j;
    double r1;  // x - n ln(2)/64 with the first part of ln(2)/64, exact
    double n;
};

Reduction Reduce(float x) {
    const double xd = x;
    const double n = (xd * kSixtyFourOverLn2 + kRoundingShift) - kRoundingShift;
    const int ni = static_cast<int>(n);
    const int j = ni & 63;
    return {(ni - j) / 64, j, xd - n * kLn2Over64[0], n};
}

// 2^k for -1022 <= k <= 1023.
double PowerOfTwo(int k) {
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 2^k 2^(j/64) (1 + p) + 2^k tableLow, p = e^r - 1, in plain doubles.
double FastExp(const Reduction& reduction) {
    const double r = reduction.r1 - reduction.n * kLn2Over64[1];
    const double p =
        r + r * r * (0.5 + r * (kInverseFactorial[0][0] +
                                r * (kInverseFactorial[1][0] +
                                     r * (kInverseFactorial[2][0] + r * 0x1.6c16c16c16c17p-10))));
    const double high = kExp2OfSixtyFourths[reduction.j][0];
    const double value = high + (high * p + kExp2OfSixtyFourths[reduction.j][1]);
    return value * PowerOfTwo(reduction.k);
}

// The same in double-double: r to three parts of ln(2)/64, the series to
// r^5 in double-double and from r^6 to r^10 in doubles; within 2^-100.
DoubleDouble DoubleDoubleExp(const Reduction& reduction) {
    double productHigh, productLow;
    TwoProduct(reduction.n, kLn2Over64[1], productHigh, productLow);
    double rHigh, rLow;
    TwoSum(reduction.r1, -productHigh, rHigh, rLow);
    rLow = rLow - (productLow + reduction.n * kLn2Over64[2]);
    FastTwoSum(rHigh, rLow, rHigh, rLow);
    const DoubleDouble r{rHigh, rLow};
    const double rest =
        0x1.6c16c16c16c17p-10 +
        rHigh * (0x1.a01a01a01a01ap-13 +
                 rHigh * (0x1.a01a01a01a01ap-16 + rHigh * (0x1.71de3a556c734p-19 + rHigh * 0x1.27e4fb7789f5cp-22)));
    DoubleDouble series{rest, 0.0};
    for (int i = 2; i >= 0; --i)
        series = Add({kInverseFactorial[i][0], kInverseFactorial[i][1]}, Multiply(r, series));
    series = Add({0.5, 0.0}, Multiply(r, series));
    series = Add(r, Multiply(Multiply(r, r), series));  // e^r - 1
    const DoubleDouble table{kExp2OfSixtyFourths[reduction.j][0], kExp2OfSixtyFourths[reduction.j][1]};
    const DoubleDouble value = Add(table, Multiply(table, series));
    const double scale = PowerOfTwo(reduction.k);
    return {value.high * scale, value.low * scale};
}

// For a value in the range of normal floats: whether it lies more than
// kFastErrorBound relative from every midpoint between two floats. Rounding
// to float drops the low 29 bits of a double's significand, and a midpoint
// has them 1 followed by zeros; kFastErrorBound is 4 units of those bits at
// most.
bool FarFromFloatMidpoint(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto dropped = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 29) - 1));
    const std::int64_t fromMidpoint = dropped - (std::int64_t{1} << 28);
    return fromMidpoint > 4 || fromMidpoint < -4;
}

// The midpoint between the float nearest to `value` and its neighbour on
// `value`'s side, exact in double precision.
double NearestMidpoint(double value, float nearest) {
    if (static_cast<double>(nearest) == value) return value + value;  // exact: no midpoint near
    const float neighbour =
        std::nextafter(nearest, value > nearest ? std::numeric_limits<float>::infinity() : 0.0f);
    if (std::isinf(neighbour))  // the midpoint between FLT_MAX and 2^128
        return static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    return 0.5 * (static_cast<double>(nearest) + static_cast<double>(neighbour));
}

}  // namespace

float CorrectlyRoundedExpf(float x) {
    if (std::isnan(x)) return x + x;
    if (x >= kOverflowFrom) return std::numeric_limits<float>::infinity();
    if (x < kZeroBelow) return 0.0f;
    const Reduction reduction = Reduce(x);
    const double value = FastExp(reduction);
    const float nearest = static_cast<float>(value);
    if (value >= kSmallestNormalFloat && FarFromFloatMidpoint(value)) return nearest;
    const double midpoint = NearestMidpoint(value, nearest);
    if (std::fabs(value - midpoint) > value * kFastErrorBound) return nearest;
    // Near a midpoint: the side of it e^x lies on picks one of the two
    // floats around it.
    const DoubleDouble precise = DoubleDoubleExp(reduction);
    const double side = (precise.high - midpoint) + precise.low;
    const float other =
        std::nextafter(nearest, midpoint > nearest ? std::numeric_limits<float>::infinity() : 0.0f);
    if (side > 0.0) return std::fmax(nearest, other);
    if (side < 0.0) return std::fmin(nearest, other);
    return nearest;
}

}  // namespace lesion

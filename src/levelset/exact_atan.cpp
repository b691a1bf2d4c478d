#include <cmath>
#include <cstdint>
#include <cstring>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// Unsigned fixed-point numbers in [0, 4): the integer N of four 64-bit limbs
// (least significant first) stands for N / 2^254. Every operation truncates,
// so each loses at most one unit of 2^-254.
constexpr int kLimbs = 4;
constexpr int kFractionBits = 254;

struct Fixed {
    std::uint64_t limb[kLimbs] = {};
};

using Wide = unsigned __int128;

bool IsZero(const Fixed& a) {
    for (std::uint64_t l : a.limb)
        if (l != 0) return false;
    return true;
}

bool Bit(const std::uint64_t* limbs, int bit) { return (limbs[bit / 64] >> (bit % 64)) & 1u; }

void SetBit(std::uint64_t* limbs, int bit) { limbs[bit / 64] |= std::uint64_t{1} << (bit % 64); }

Fixed Add(const Fixed& a, const Fixed& b) {
    Fixed sum;
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const Wide s = Wide{a.limb[i]} + b.limb[i] + carry;
        sum.limb[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return sum;
}

// a - b for a >= b.
Fixed Subtract(const Fixed& a, const Fixed& b) {
    Fixed difference;
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t d = a.limb[i] - b.limb[i];
        const std::uint64_t borrowOut = (a.limb[i] < b.limb[i]) || (d < borrow);
        difference.limb[i] = d - borrow;
        borrow = borrowOut;
    }
    return difference;
}

// The full product of the integers, 2 x kLimbs limbs.
void FullProduct(const Fixed& a, const Fixed& b, std::uint64_t* product) {
    for (int i = 0; i < 2 * kLimbs; ++i) product[i] = 0;
    for (int i = 0; i < kLimbs; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < kLimbs; ++j) {
            const Wide p = Wide{a.limb[i]} * b.limb[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint64_t>(p);
            carry = static_cast<std::uint64_t>(p >> 64);
        }
        product[i + kLimbs] = carry;
    }
}

// Bits [shift, shift + 256) of a 2 x kLimbs-limb integer.
Fixed BitsFrom(const std::uint64_t* wide, int shift) {
    Fixed r;
    const int word = shift / 64, offset = shift % 64;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t low = wide[word + i];
        const std::uint64_t high = (word + i + 1 < 2 * kLimbs) ? wide[word + i + 1] : 0;
        r.limb[i] = offset == 0 ? low : (low >> offset) | (high << (64 - offset));
    }
    return r;
}

// a * b for a product below 4.
Fixed Multiply(const Fixed& a, const Fixed& b) {
    std::uint64_t product[2 * kLimbs];
    FullProduct(a, b, product);
    return BitsFrom(product, kFractionBits);
}

bool LessOrEqual(const std::uint64_t* a, const std::uint64_t* b, int limbs) {
    for (int i = limbs - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return true;
}

// a / b for b >= 1 and a quotient below 4: restoring division, one bit of
// the quotient a step.
Fixed Divide(const Fixed& a, const Fixed& b) {
    // The numerator a * 2^254 as 2 x kLimbs limbs.
    std::uint64_t numerator[2 * kLimbs] = {};
    for (int bit = 0; bit < 64 * kLimbs; ++bit)
        if (Bit(a.limb, bit) && bit + kFractionBits < 64 * 2 * kLimbs) SetBit(numerator, bit + kFractionBits);
    std::uint64_t remainder[kLimbs + 1] = {};
    std::uint64_t divisor[kLimbs + 1] = {};
    for (int i = 0; i < kLimbs; ++i) divisor[i] = b.limb[i];
    Fixed quotient;
    for (int bit = 64 * 2 * kLimbs - 1; bit >= 0; --bit) {
        for (int i = kLimbs; i > 0; --i) remainder[i] = (remainder[i] << 1) | (remainder[i - 1] >> 63);
        remainder[0] = (remainder[0] << 1) | (Bit(numerator, bit) ? 1u : 0u);
        if (LessOrEqual(divisor, remainder, kLimbs + 1)) {
            std::uint64_t borrow = 0;
            for (int i = 0; i <= kLimbs; ++i) {
                const std::uint64_t d = remainder[i] - divisor[i];
                const std::uint64_t borrowOut = (remainder[i] < divisor[i]) || (d < borrow);
                remainder[i] = d - borrow;
                borrow = borrowOut;
            }
            if (bit < 64 * kLimbs) SetBit(quotient.limb, bit);
        }
    }
    return quotient;
}

// a / d for a small integer d.
Fixed DivideBySmall(const Fixed& a, std::uint64_t d) {
    Fixed q;
    Wide remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const Wide current = (remainder << 64) | a.limb[i];
        q.limb[i] = static_cast<std::uint64_t>(current / d);
        remainder = current % d;
    }
    return q;
}

// sqrt(a): the largest s with s * s <= a, one bit a step from the top.
Fixed SquareRoot(const Fixed& a) {
    std::uint64_t target[2 * kLimbs] = {};  // a * 2^254, to compare with s^2
    for (int bit = 0; bit < 64 * kLimbs; ++bit)
        if (Bit(a.limb, bit)) SetBit(target, bit + kFractionBits);
    Fixed root;
    for (int bit = 64 * kLimbs - 2; bit >= 0; --bit) {  // sqrt(a) < 2: below bit 255
        Fixed candidate = root;
        SetBit(candidate.limb, bit);
        std::uint64_t square[2 * kLimbs];
        FullProduct(candidate, candidate, square);
        if (LessOrEqual(square, target, 2 * kLimbs)) root = candidate;
    }
    return root;
}

Fixed One() {
    Fixed one;
    SetBit(one.limb, kFractionBits);
    return one;
}

// pi / 2, truncated: the first 256 bits of pi (0x3.243F6A88...) are
// pi * 2^252 rounded down; one bit more is pi * 2^253 = (pi / 2) * 2^254.
Fixed HalfPi() {
    const std::uint64_t piTimes2To252[kLimbs] = {0x0082EFA98EC4E6C8u, 0x4A4093822299F31Du,
                                                 0x313198A2E0370734u, 0x3243F6A8885A308Du};
    Fixed r;
    for (int i = 0; i < kLimbs; ++i) r.limb[i] = piTimes2To252[i];
    return Add(r, r);
}

// 0 < value < 2^53 as a fixed-point number, exactly where it has no bits
// below 2^-254.
Fixed FromDouble(double value) {
    int exponent;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent
    const auto significand = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    Fixed r;
    const int shift = kFractionBits + exponent - 53;
    for (int bit = 0; bit < 53; ++bit)
        if (((significand >> bit) & 1u) && bit + shift >= 0) SetBit(r.limb, bit + shift);
    return r;
}

// 1 / value for 1 < value < 2^53, from the integer significand.
Fixed Reciprocal(double value) {
    int exponent;
    const double mantissa = std::frexp(value, &exponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    // 1 / value = 2^(53 - exponent) / significand; as fixed point the
    // numerator is 2^(254 + 53 - exponent), at most 2^306.
    std::uint64_t numerator[kLimbs + 1] = {};
    SetBit(numerator, kFractionBits + 53 - exponent);
    Fixed q;
    Wide remainder = 0;
    for (int i = kLimbs; i >= 0; --i) {
        const Wide current = (remainder << 64) | numerator[i];
        const auto digit = static_cast<std::uint64_t>(current / significand);
        if (i < kLimbs) q.limb[i] = digit;
        remainder = current % significand;
    }
    return q;
}

// Round-to-nearest double of a non-zero fixed-point number.
double ToDouble(const Fixed& a) {
    int top = 64 * kLimbs - 1;
    while (!Bit(a.limb, top)) --top;
    std::uint64_t significand = 0;
    for (int bit = top; bit > top - 53; --bit) significand = (significand << 1) | (Bit(a.limb, bit) ? 1u : 0u);
    const int roundBit = top - 53;
    bool sticky = false;
    for (int bit = roundBit - 1; bit >= 0 && !sticky; --bit) sticky = Bit(a.limb, bit);
    if (Bit(a.limb, roundBit) && (sticky || (significand & 1u))) ++significand;  // 2^53 is exact too
    return std::ldexp(static_cast<double>(significand), top - 52 - kFractionBits);
}

}  // namespace

// Fixed point with 254 fraction bits: t = |x| or 1 / |x|, at most 1; four
// halvings atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))) bring it below
// tan(pi / 64); the Taylor series, summed until its terms vanish, gives
// atan(t) to a few hundred units of 2^-254, that is at least 2^-210 relative
// for |x| >= 2^-27, far closer than any double's arctangent comes to a
// rounding boundary.
double ExactAtan(double x) {
    const double a = std::fabs(x);
    const bool reciprocal = a > 1.0;
    Fixed t = reciprocal ? Reciprocal(a) : FromDouble(a);
    const Fixed one = One();
    constexpr int kHalvings = 4;
    for (int k = 0; k < kHalvings; ++k) {
        const Fixed root = SquareRoot(Add(one, Multiply(t, t)));
        t = Divide(t, Add(one, root));
    }
    const Fixed square = Multiply(t, t);
    Fixed positive, negative;
    Fixed power = t;
    for (std::uint64_t n = 0; !IsZero(power); ++n) {
        const Fixed term = DivideBySmall(power, 2 * n + 1);
        if (n % 2 == 0)
            positive = Add(positive, term);
        else
            negative = Add(negative, term);
        power = Multiply(power, square);
    }
    Fixed angle = Subtract(positive, negative);
    for (int k = 0; k < kHalvings; ++k) angle = Add(angle, angle);
    if (reciprocal) angle = Subtract(HalfPi(), angle);
    return std::copysign(ToDouble(angle), x);
}

}  // namespace lesion

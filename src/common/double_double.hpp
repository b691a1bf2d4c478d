// Error-free transformations and double-double arithmetic from plain IEEE
// double operations (no fused multiply-add: the build contracts nothing), for
// the library's own maths functions. Written for a double or a GCC vector of
// doubles, whose lanes each do the scalar operations.
//
// Every function has internal linkage: the files compiled for one
// instruction set include this header too, and the linker must never take
// their copy of a function for another file's.
#pragma once

namespace lesion {

// sum + error = a + b exactly, sum = a + b rounded.
template <typename V>
static inline void TwoSum(V a, V b, V& sum, V& error) {
    sum = a + b;
    const V bVirtual = sum - a;
    const V aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - (sum - aVirtual));
}

// The same for |a| >= |b| (or a = 0).
template <typename V>
static inline void FastTwoSum(V a, V b, V& sum, V& error) {
    sum = a + b;
    error = b - (sum - a);
}

// a = high + low, each with at most 26 significant bits.
template <typename V>
static inline void Split(V a, V& high, V& low) {
    const V t = a * 134217729.0;  // 2^27 + 1
    high = t - (t - a);
    low = a - high;
}

// product + error = a * b exactly, product = a * b rounded.
template <typename V>
static inline void TwoProduct(V a, V b, V& product, V& error) {
    product = a * b;
    V aHigh, aLow, bHigh, bLow;
    Split(a, aHigh, aLow);
    Split(b, bHigh, bLow);
    error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// high + low, with high the sum rounded.
struct DoubleDouble {
    double high;
    double low;
};

static inline DoubleDouble Add(DoubleDouble x, DoubleDouble y) {
    DoubleDouble sum;
    double error;
    TwoSum(x.high, y.high, sum.high, error);
    FastTwoSum(sum.high, error + (x.low + y.low), sum.high, sum.low);
    return sum;
}

static inline DoubleDouble Multiply(DoubleDouble x, DoubleDouble y) {
    DoubleDouble product;
    double error;
    TwoProduct(x.high, y.high, product.high, error);
    error = error + (x.high * y.low + x.low * y.high);
    FastTwoSum(product.high, error, product.high, product.low);
    return product;
}

}  // namespace lesion

#include <cmath>
#include <cstdint>
#include <cstring>

#include "levelset/levelset.hpp"

namespace lesion {

namespace {

std::uint64_t Bits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

// An element with the same bits as the one before it takes that element's
// arctangent without a second call (a level-set function starts as two
// values only).
void ElementwiseAtanRow(const double* in, double* out, int cols) {
    std::uint64_t previousBits = 0;
    double previous = 0.0;
    for (int j = 0; j < cols; ++j) {
        const double value = in[j];  // read first: `out` may be `in`
        const std::uint64_t bits = Bits(value);
        if (j == 0 || bits != previousBits) {
            previous = std::atan(value);
            previousBits = bits;
        }
        out[j] = previous;
    }
}

}  // namespace lesion

// A matrix times a scalar as OpenCV's matrix expressions scale it, one
// element at a time: x * s + 0.0, one rounding for the product; the added
// zero turns -0 into +0, as OpenCV's scaling does (for s = 1 and s = -1 it
// is exactly x + 0 and 0 - x, the forms OpenCV uses there). For a double or
// a GCC vector of doubles, each lane doing the scalar operations; internal
// linkage, since the files compiled for one instruction set include it.
#pragma once

namespace lesion {

template <typename V>
static inline V Scaled(V x, double s) {
    return x * s + 0.0;
}

}  // namespace lesion

// A matrix times a scalar as OpenCV's matrix expressions scale it, one
// element at a time: x * s + 0.0, one rounding for the product; the added
// zero turns -0 into +0, as OpenCV's scaling does (for s = 1 and s = -1 it
// is exactly x + 0 and 0 - x, the forms OpenCV uses there).
#pragma once

namespace lesion {

inline double Scaled(double x, double s) { return x * s + 0.0; }

}  // namespace lesion

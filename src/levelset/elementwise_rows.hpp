// The element-wise row loops of the level-set step, on one SIMD path each:
// the scalar route, and SIMD lanes of one x86-64 instruction set, each lane
// doing the scalar route's operations in its order (no fused multiply-add,
// no reassociation, no reciprocal approximation), so that every path gives
// the same bits. Internal to the level-set subsystem; the files compiled for
// one instruction set include this header alone (with atan_fast_path.hpp),
// so that nothing inline of another header is compiled with their flags.
#pragma once

namespace lesion {

enum class SimdPath;  // levelset.hpp

namespace rows {

// The constants of the Euler step.
struct EulerWeights {
    double diracScale, epsilonSquared, nu, timestep, mu;
};

// Each function takes one row of `cols` values; where an output may be an
// input, the comment says so.
struct ElementwiseRows {
    // out = CorrectlyRoundedAtan(in); `out` may be `in`.
    void (*atan)(const double* in, double* out, int cols);
    // The smoothed Heaviside 0.5 (1 + (2 / pi) atan(phi / eps)), phi / eps
    // formed as phi scaled by `inverseEpsilon`.
    void (*heaviside)(const double* phi, double inverseEpsilon, int cols, double* heaviside);
};

// The scalar route (every build).
const ElementwiseRows& ScalarRows();
// The lanes of each instruction set, in builds for x86-64 (where
// LESION_X86_SIMD_PATHS is defined); to be called only where the CPU has
// the instruction set.
const ElementwiseRows& Sse2Rows();
const ElementwiseRows& Avx2Rows();
const ElementwiseRows& Avx512Rows();

// The rows of `path` where this build and CPU have it, else the scalar ones.
const ElementwiseRows& RowsFor(SimdPath path);

}  // namespace rows
}  // namespace lesion

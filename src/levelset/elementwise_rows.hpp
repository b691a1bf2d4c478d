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

// pi as the smoothed Heaviside and Dirac functions take it, and 2 divided
// by that same value (not the exact 2/pi): the smoothed Heaviside therefore
// overshoots [0, 1] by about 5.7e-10 at its ends.
constexpr double kPi = 3.14159265;
constexpr double kTwoOverPi = 0.6366197730950255;

// The derivative rule along one line, along the rows and across them: the
// central difference (f[k+1] - f[k-1]) * 0.5 inside, the forward difference
// at the first and the backward difference at the last position. The
// one-sided differences are multiplied by 1.0, which is exact, so that one
// expression serves every position.
constexpr double kCentral = 0.5;
constexpr double kOneSided = 1.0;

// The constants of the Euler step: eps / pi, eps^2, nu, the time step, mu.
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
    // The unit normal (nx, ny) of a row `f` of phi from its differences
    // along the row and across it, (below - above) * yScale; 0 where the
    // gradient or a component vanishes. At least 2 values.
    void (*normal)(const double* f, const double* above, const double* below, double yScale,
                   int cols, double* nx, double* ny);
    // The divergence of the normal on a row: the difference of `nx` along
    // it and (nyBelow - nyAbove) * yScale. At least 2 values.
    void (*curvature)(const double* nx, const double* nyAbove, const double* nyBelow,
                      double yScale, int cols, double* kappa);
    // out = a * b (the image times H); `out` may be `a` or `b`.
    void (*product)(const double* a, const double* b, int cols, double* out);
    // The local fits from the windowed image, window mass and windowed
    // I * H, with `fit2` holding the windowed H on entry: fit1 = KIH / KH,
    // fit2 = (KI - KIH) / (KONE - KH).
    void (*fits)(const double* windowedImage, const double* mass, const double* windowedImageH,
                 int cols, double* fit1, double* fit2);
    // The data force's sums S1 = l1 f1 - l2 f2 and S2 = l1 f1^2 - l2 f2^2.
    void (*forceSums)(const double* fit1, const double* fit2, double lambda1, double lambda2,
                      int cols, double* s1, double* s2);
    // The data force from `force` holding K * S1 on entry and K * S2:
    // (l1 - l2) KONE I^2 + K * S2 - 2 I (K * S1).
    void (*force)(const double* image, const double* mass, const double* windowedS2,
                  double weightDifference, int cols, double* force);
    // cv::Laplacian's aperture on `row` with the rows above and below it,
    // mirrored about the row's end pixels (BORDER_REFLECT_101).
    void (*laplacian)(const double* up, const double* row, const double* down, int cols,
                      double* out);
    // The Euler step on a row of phi, in place, from its curvature, data
    // force and Laplacian.
    void (*eulerStep)(double* phi, const double* kappa, const double* force,
                      const double* laplacian, int cols, const EulerWeights& weights);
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

// The transform stages of WindowConvolution's tiles (the rows forward, the
// columns forward, through the kernel's spectrum and back, the rows back),
// several rows or columns at once in SIMD lanes. Internal to the level-set subsystem; the
// files compiled for one instruction set include this header alone, so that
// nothing inline of another header is compiled with their flags.
#pragma once

#include <cstddef>

namespace lesion {
namespace tiles {

// One 1-D transform as OpenCV 4.6 plans it for double precision: its length,
// factors, permutation and twiddle tables, scale, and whether OpenCV runs it
// through a separate buffer (which decides between its in-place and its
// out-of-place code). Plain data, so that every instruction-set file reads
// it alike; the tables belong to the plan's owner.
struct DftPlan {
    int n = 0;
    int nf = 0;
    int factors[34] = {};
    const int* itab = nullptr;
    const double* wave = nullptr;  // n complex values, re then im
    int tabSize = 0;
    double scale = 1.0;
    bool inverse = false;
    bool buffered = false;
};

// The stages of a tile of `width` x `height` doubles (rows `step` doubles
// apart), each lane doing exactly OpenCV's scalar operations in its order
// (no fused multiply-adds), so that every lane width gives OpenCV's bits.
// `scratch` holds ScratchDoubles(width, height) doubles, 64-byte aligned.
struct TileTransformKernels {
    // Rows [first, end) of real values to packed spectra (`rows`: width).
    void (*forwardRows)(const DftPlan& rows, double* data, std::size_t step, int first, int end,
                        double* scratch);
    // The kernel's packed spectrum (`count` x `len` doubles, rows `step`
    // apart) arranged for columnsThroughSpectrum, into
    // SpectrumLaneDoubles(count, len) doubles, 64-byte aligned.
    void (*spectrumLanes)(const double* spectrum, std::size_t step, int count, int len,
                          double* lanes);
    // The columns of packed row spectra (`count` is the width) through the
    // forward column transform (`forward`: height), the product with the
    // kernel's conjugate spectrum as cv::mulSpectrums makes it, and the
    // inverse column transform (`inverse`: height, unscaled).
    void (*columnsThroughSpectrum)(const DftPlan& forward, const DftPlan& inverse, double* data,
                                   std::size_t step, int count, const double* spectrumLanes,
                                   double* scratch);
    // Rows [0, end) of packed spectra to real values (`rows`: width, inverse,
    // scaled by 1 / (width * height)), of which the first `resultCols` go to
    // the rows of `result` (`resultStep` doubles apart); `data` is left as
    // it was.
    void (*inverseRows)(const DftPlan& rows, const double* data, std::size_t step, int end,
                        double* result, std::size_t resultStep, int resultCols, double* scratch);
};

// The kernels of each instruction set, in builds for x86-64 (where
// LESION_X86_SIMD_PATHS is defined); to be called only where the CPU has
// the instruction set.
const TileTransformKernels* Sse2Kernels();
const TileTransformKernels* Avx2Kernels();
const TileTransformKernels* Avx512Kernels();

}  // namespace tiles
}  // namespace lesion

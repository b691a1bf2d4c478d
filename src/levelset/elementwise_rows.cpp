/*
 * Maps a requested SIMD path to its table of row functions; the scalar table is instantiated here,
 * from double.
 */
#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

#include "levelset/elementwise_row_forms.inc"

namespace lesion {
namespace rows {

const ElementwiseRows& ScalarRows() { return kRowsOf<double>; }

const ElementwiseRows& RowsFor(SimdPath path) {
    if (SimdPathAvailable(path)) {
#ifdef LESION_X86_SIMD_PATHS
        switch (path) {
        case SimdPath::kScalar:
            break;
        case SimdPath::kSse2:
            return Sse2Rows();
        case SimdPath::kAvx2:
            return Avx2Rows();
        case SimdPath::kAvx512:
            return Avx512Rows();
        }
#endif
    }
    // Reached for kScalar, for an unavailable path, and in builds without LESION_X86_SIMD_PATHS.
    return ScalarRows();
}

}  // namespace rows
}  // namespace lesion

// The tile transform stages in AVX-512 registers, 8 rows or columns at once.
// Compiled with this instruction set's flags; called only where the CPU has it.

namespace lesion {
namespace tiles {
namespace {
constexpr int kLaneCount = 8;
}  // namespace
}  // namespace tiles
}  // namespace lesion

#include "levelset/tile_transform_lanes.inc"

namespace lesion {
namespace tiles {
const TileTransformKernels* Avx512Kernels() { return &kKernels; }
}  // namespace tiles
}  // namespace lesion

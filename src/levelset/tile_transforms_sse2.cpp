// The tile transform stages in SSE2 registers, 2 rows or columns at once.
// Compiled with this instruction set's flags; called only where the CPU has it.

namespace lesion {
namespace tiles {
namespace {
constexpr int kLaneCount = 2;
}  // namespace
}  // namespace tiles
}  // namespace lesion

#include "levelset/tile_transform_lanes.inc"

namespace lesion {
namespace tiles {
const TileTransformKernels* Sse2Kernels() { return &kKernels; }
}  // namespace tiles
}  // namespace lesion

// The element-wise rows in AVX2 registers, 4 values at once.
// Compiled with this instruction set's flags; called only where the CPU has it.

namespace lesion {
namespace rows {
namespace {
constexpr int kLaneCount = 4;
}  // namespace
}  // namespace rows
}  // namespace lesion

#include "levelset/elementwise_rows_lanes.inc"

namespace lesion {
namespace rows {
const ElementwiseRows& Avx2Rows() { return kRowsOf<Lanes>; }
}  // namespace rows
}  // namespace lesion

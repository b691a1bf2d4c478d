// The element-wise rows in SSE2 registers, 2 values at once.
// Compiled with this instruction set's flags; called only where the CPU has it.

namespace lesion {
namespace rows {
namespace {
constexpr int kLaneCount = 2;
}  // namespace
}  // namespace rows
}  // namespace lesion

#include "levelset/elementwise_rows_lanes.inc"

namespace lesion {
namespace rows {
const ElementwiseRows& Sse2Rows() { return kRowsOf<Lanes>; }
}  // namespace rows
}  // namespace lesion

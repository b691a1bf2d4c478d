// The plans of WindowConvolution's tile transforms and the choice of their
// kernels. Internal to the level-set subsystem.
#pragma once

#include <cstddef>
#include <vector>

#include "levelset/levelset.hpp"
#include "levelset/tile_transforms.hpp"

namespace lesion {
namespace tiles {

// The widest lanes of any kernels.
constexpr int kMaxLanes = 8;

// Which of a tile's four transforms a plan is for.
enum class DftStage { kForwardRows, kForwardColumns, kInverseColumns, kInverseRows };

// The plan of one stage with its tables. `length` is the transform's,
// `otherLength` the tile's other side (the inverse rows scale by both).
class OwnedDftPlan {
public:
    OwnedDftPlan(int length, DftStage stage, int otherLength);
    // The plan points into the tables: moved, never copied.
    OwnedDftPlan(const OwnedDftPlan&) = delete;
    OwnedDftPlan& operator=(const OwnedDftPlan&) = delete;
    OwnedDftPlan(OwnedDftPlan&&) = default;
    const DftPlan& plan() const { return plan_; }
    // False for lengths with radices the kernels do not have.
    bool Supported() const { return supported_; }

private:
    DftPlan plan_;
    std::vector<int> itab_;
    std::vector<double> wave_;
    bool supported_ = false;
};

// The kernels of `path` when the build and the CPU have them; null for the
// scalar path.
const TileTransformKernels* KernelsFor(SimdPath path);

// Doubles of scratch the kernels of any lane width need for one tile size,
// and of the kernel spectrum's lanes, each with room to align.
std::size_t ScratchDoubles(int width, int height);
std::size_t SpectrumLaneDoubles(int width, int height);

}  // namespace tiles
}  // namespace lesion

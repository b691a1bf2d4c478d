// The runs of an evaluation: which case runs with which rectangle.
#pragma once

#include <vector>

#include "manifest.hpp"

namespace lesion::cli {

// One run of the library: a case of the manifest, with the manifest's
// rectangle or (margin >= 0) one widened from its expert mask's box.
struct EvaluationRun {
    ManifestCase c;
    int margin = -1;
};

// The runs of an evaluation: every case with its manifest rectangle, or,
// with margins, every case once per margin with its expert box widened.
// A case whose mask cannot be read or is empty cannot have such a
// rectangle: its runs carry the reason.
std::vector<EvaluationRun> PlanRuns(const std::vector<ManifestCase>& cases, const std::vector<int>& margins);

}  // namespace lesion::cli

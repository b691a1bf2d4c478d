// The runs of an evaluation: which case runs with which rectangle.
#pragma once

#include <cstddef>
#include <vector>

#include "manifest.hpp"

namespace lesion::cli {

// One run of the library: a case of the manifest, with the manifest's
// rectangle or (margin >= 0) one widened from its expert mask's box.
struct EvaluationRun {
    ManifestCase c;
    int margin = -1;
    std::size_t caseIndex = 0;  // of the case in the manifest's cases
};

// The runs of an evaluation: every case with its manifest rectangle, or,
// with margins, every case once per margin with its expert box widened.
// A case whose mask cannot be read or is empty cannot have such a
// rectangle: its runs carry the reason.
std::vector<EvaluationRun> PlanRuns(const std::vector<ManifestCase>& cases, const std::vector<int>& margins);

// The indices of each case's runs, the cases in the manifest's order: the
// runs of one case share its decoded image and mask.
std::vector<std::vector<std::size_t>> RunsOfEachCase(const std::vector<EvaluationRun>& runs);

}  // namespace lesion::cli

/*
 * Expands the manifest's cases into the list of runs and groups that list by case again. Each run
 * keeps its case's index, which is what the grouping relies on.
 */
#include "evaluation_plan.hpp"

#include <algorithm>
#include <exception>

#include <opencv2/core.hpp>

#include "image_files.hpp"
#include "margin_rectangles.hpp"

namespace lesion::cli {

std::vector<EvaluationRun> PlanRuns(const std::vector<ManifestCase>& cases, const std::vector<int>& margins) {
    std::vector<EvaluationRun> runs;
    if (margins.empty()) {
        for (std::size_t i = 0; i < cases.size(); ++i) runs.push_back({cases[i], -1, i});
        return runs;
    }
    // Works on a copy, so each mask is read once and its box reused for all margins.
    std::vector<ManifestCase> boxed = cases;
    std::vector<cv::Size> sizes(cases.size());
    for (std::size_t i = 0; i < boxed.size(); ++i) {
        ManifestCase& c = boxed[i];
        // A case that already has a problem keeps that first reason and its mask is not read.
        if (!c.problem.empty()) continue;
        try {
            const cv::Mat mask = host::ReadMaskFile(c.maskPath);
            c.roi = ExpertBox(mask);
            if (c.roi.empty()) c.problem = "expert mask " + c.maskPath + " is empty: no box to widen";
            sizes[i] = mask.size();
        } catch (const std::exception& e) {
            c.problem = e.what();
        }
    }
    // Grouped by margin: cases A and B with margins 5 and 10 give A5, B5, A10, B10, which
    // RunsOfEachCase turns into {0, 2} and {1, 3}.
    for (const int m : margins)
        for (std::size_t i = 0; i < boxed.size(); ++i) {
            EvaluationRun run{boxed[i], m, i};
            // Widened from the original box each time, so margins do not add up.
            if (run.c.problem.empty()) run.c.roi = WidenedRectangle(boxed[i].roi, m, sizes[i]);
            runs.push_back(run);
        }
    return runs;
}

std::vector<std::vector<std::size_t>> RunsOfEachCase(const std::vector<EvaluationRun>& runs) {
    std::size_t cases = 0;
    for (const EvaluationRun& r : runs) cases = std::max(cases, r.caseIndex + 1);
    std::vector<std::vector<std::size_t>> byCase(cases);
    for (std::size_t i = 0; i < runs.size(); ++i) byCase[runs[i].caseIndex].push_back(i);
    return byCase;
}

}  // namespace lesion::cli

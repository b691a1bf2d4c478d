// What an evaluation reports: the per-case table, the contact sheet, the
// summary lines and the rows of the agreement table.
#pragma once

#include <string>
#include <vector>

#include "agreement_table.hpp"
#include "evaluation_plan.hpp"
#include "evaluation_run.hpp"
#include "grabcut_method.hpp"

namespace lesion::cli {

// The per-case table (CSV), one row per run; `grabCut` null without GrabCut,
// `margins` adds the margin and the rectangle of each run.
std::string ResultsCsv(const std::vector<EvaluationRun>& runs, const std::vector<CaseResult>& results,
                       const std::vector<MethodScore>* grabCut, bool margins);

// Writes the contact sheet of the worst and the best runs by Dice.
void WriteSheet(const std::string& path, const std::vector<EvaluationRun>& runs,
                const std::vector<CaseResult>& results);

// "; wall 1.23 s on 4 threads"
std::string WallText(double wallSeconds, int jobs);

// The summary line; `label` leads it ("summary", "margin 10%"). The wall
// time closes it unless negative.
std::string Summary(const std::vector<CaseResult>& results, const std::string& label, double wallSeconds,
                    int jobs);

// Adds one row per scored run of `method` to `out`.
void AddScoredRuns(std::vector<ScoredRun>& out, const char* method, const std::vector<EvaluationRun>& runs,
                   const std::vector<MethodScore>& scores, const std::vector<CaseResult>& results);

}  // namespace lesion::cli

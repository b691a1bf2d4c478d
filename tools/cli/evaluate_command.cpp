/*
 * Carries an evaluation from manifest to printed report. The cases are expanded into runs, the
 * library outlines them all, GrabCut follows on request, and then the files and the tables on
 * standard output are made from the results. Runs, results and both methods' scores are parallel
 * lists: index i means the same run in each, so none may be reordered or filtered on its own.
 */
#include "evaluate_command.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "agreement_table.hpp"
#include "descriptor_tables.hpp"
#include "evaluation_plan.hpp"
#include "evaluation_report.hpp"
#include "evaluation_run.hpp"
#include "grabcut_method.hpp"
#include "image_files.hpp"
#include "input_error.hpp"
#include "manifest.hpp"
#include "evaluation_stats.hpp"
#include "review_table.hpp"

namespace lesion::cli {

int RunEvaluate(const EvaluateOptions& o) {
    std::vector<ManifestCase> cases = ReadManifest(o.manifest);
    // The limit counts cases, not runs: a limit of 10 with three margins still gives 30 runs.
    if (o.limit > 0 && cases.size() > static_cast<std::size_t>(o.limit)) cases.resize(o.limit);
    if (cases.empty()) throw host::InputError("manifest " + o.manifest + " has no case to evaluate");
    std::vector<int> margins = o.margins;
    // Sorted first because unique only removes neighbours: 10,5,10 becomes 5,10, and no margin is
    // run or summarised twice.
    std::sort(margins.begin(), margins.end());
    margins.erase(std::unique(margins.begin(), margins.end()), margins.end());

    // Fail on an unwritable output now, not after the whole run; the files
    // themselves are replaced only once complete.
    if (!o.csvPath.empty()) host::CheckWritable(o.csvPath);
    if (!o.sheetPath.empty()) host::CheckWritable(o.sheetPath);

    const std::vector<EvaluationRun> runs = PlanRuns(cases, margins);
    std::vector<ManifestCase> runCases;
    for (const EvaluationRun& r : runs) runCases.push_back(r.c);
    // No more threads than runs, and at least one: 8 jobs for 3 runs become 3.
    const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(runs.size())));
    // Cases run side by side; OpenCV's own worker threads would
    // only compete with them for the same cores.
    if (jobs > 1) cv::setNumThreads(1);

    const auto start = std::chrono::steady_clock::now();
    const std::vector<CaseResult> results = RunAll(runCases, jobs);
    // Taken before GrabCut starts, so the reported wall time covers the library's runs alone,
    // without the planning.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<MethodScore> library = LibraryScores(results);
    std::vector<MethodScore> grabCut;
    // Has to follow the library's runs, whose scores it receives. The list stays empty for the
    // library alone, and the code below reads an empty list as GrabCut not having been asked for.
    if (o.method == Method::kGrabCut) grabCut = RunGrabCut(runCases, library, jobs);

    if (!o.csvPath.empty())
        host::WriteTextFile(o.csvPath, ResultsCsv(runs, results, grabCut.empty() ? nullptr : &grabCut,
                                            !margins.empty()));
    if (!o.sheetPath.empty()) WriteSheet(o.sheetPath, runs, results);

    if (margins.empty()) {
        std::cout << Summary(results, "summary", wall, jobs) << "\n";
        if (!grabCut.empty()) std::cout << SideBySideTable(library, grabCut);
    } else {
        for (const int m : margins) {
            // Picks this margin's results through the parallel run list, so that each margin gets
            // a summary line of its own.
            std::vector<CaseResult> atMargin;
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (runs[i].margin == m) atMargin.push_back(results[i]);
            // The negative time leaves the wall text out: the margins ran together, and their
            // common time is printed once below.
            std::cout << Summary(atMargin, "margin " + std::to_string(m) + "%", -1.0, jobs) << "\n";
        }
        // WallText opens with a semicolon to be appended to a summary; substr(1) drops it and
        // keeps the space after it.
        std::cout << "rectangles: the expert mask's box widened by the margin's share of its width "
                     "and height on every side, clipped to the image; library runs and reviews"
                  << WallText(wall, jobs).substr(1) << "\n";
    }
    // No case scored: a table of no rows would say no more than the summary.
    if (std::none_of(results.begin(), results.end(),
                     [](const CaseResult& r) { return r.outcome != Outcome::kBadInput; }))
        return 0;
    // Both methods go into one list, told apart by their name, so that a single agreement table
    // can show them together.
    std::vector<ScoredRun> scored;
    AddScoredRuns(scored, "lesion-contour", runs, library, results);
    if (!grabCut.empty()) AddScoredRuns(scored, "GrabCut", runs, grabCut, results);
    std::vector<ReviewedRun> reviewed;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CaseResult& r = results[i];
        // Such a run has no score, so it can count neither as a failure nor as a success of the
        // review flag.
        if (r.outcome == Outcome::kBadInput) continue;
        reviewed.push_back({runs[i].c.caseClass, runs[i].margin, r.dice < host::kGoodDice, r.review.score,
                            r.review.flag});
    }
    std::cout << "review flag (a failure is a Dice below 0.7; AUC of the score, share of the failures "
                 "flagged, share of the others flagged):\n"
              << ReviewTable(reviewed);
    std::cout << "size agreement with the expert (method minus expert, pixels; Bland-Altman mean "
                 "difference and 95% limits over the cases both outlined):\n"
              << AgreementTable(scored);
    std::vector<DescribedRun> described;
    // Both sides are needed to compare, so a run where either outline has no descriptors is left
    // out of both descriptor tables.
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (results[i].ourDescriptors && results[i].expertDescriptors)
            described.push_back({runs[i].c.caseClass, runs[i].margin, *results[i].ourDescriptors,
                                 *results[i].expertDescriptors});
    if (described.empty()) return 0;
    std::cout << "descriptor agreement (rows: on our outline, columns: on the expert's mask; Cohen's kappa over "
                 "the cases both outlined):\n"
              << DescriptorAgreementTable(described);
    // Empty when no margin has both benign and malignant runs, for instance with a manifest that
    // names no classes; the title is then left out too.
    const std::string separation = DescriptorSeparationTable(described);
    if (!separation.empty())
        std::cout << "benign/malignant separation by the descriptors (share of each class with the suspicious "
                     "value; ROC area, malignant against benign, with DeLong's 95% interval):\n"
                  << separation;
    return 0;
}

}  // namespace lesion::cli

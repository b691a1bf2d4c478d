// `lesion-contour evaluate`: run every case of a manifest, score each outline
// against its expert mask, write the per-case table and print a summary.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace lesion::cli {

// The methods an evaluation runs: the library always, GrabCut beside it on request.
enum class Method { kLibrary, kGrabCut };

struct EvaluateOptions {
    std::string manifest;
    int jobs = 1;           // worker threads; each case runs on one of them
    std::string csvPath;    // per-case table; empty: not written
    std::string sheetPath;  // contact sheet of the worst and best cases; empty: not drawn
    int limit = 0;          // run only the first `limit` rows; 0: all
    Method method = Method::kLibrary;  // kGrabCut: OpenCV's GrabCut side by side
    // Percentages: each case run once per margin, its rectangle the expert
    // mask's box widened by that share on every side, instead of the
    // manifest's. Empty: the manifest's rectangles.
    std::vector<int> margins;
};

// Declares `evaluate` and its options on `app`, filling `options` as they
// are parsed (its jobs: the machine's cores unless given).
CLI::App* AddEvaluateCommand(CLI::App& app, EvaluateOptions& options);

// Returns the exit status: 0 once every case has been run, whatever their
// outcome (a case that fails is a row of the results, not an error of the
// run). A manifest that cannot be read throws ManifestError, one without a
// case host::InputError.
int RunEvaluate(const EvaluateOptions& options);

}  // namespace lesion::cli

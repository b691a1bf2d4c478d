/*
 * Declares the evaluate subcommand and binds each option to a field of the caller's options, which
 * parsing then fills. Defaults that depend on the machine or on the method table are set before
 * the options are declared, and the options struct must outlive the parse because the bindings
 * refer to it.
 */
#include <climits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.hpp"
#include "evaluate_command.hpp"

namespace lesion::cli {

namespace {

// The methods by the names --method takes, the default first.
const std::vector<std::pair<std::string, Method>> kMethodNames = {{"library", Method::kLibrary},
                                                                  {"grabcut", Method::kGrabCut}};

// The standard allows hardware_concurrency to return 0 when the count is unknown; one thread is
// then the fallback.
int MachineCores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

CLI::App* AddEvaluateCommand(CLI::App& app, EvaluateOptions& o) {
    // Set before --jobs is declared, since capture_default_str records the value the field holds
    // at that moment for the help text.
    o.jobs = MachineCores();
    o.method = kMethodNames.front().second;
    CLI::App* evaluate = app.add_subcommand(
        "evaluate", "Run every case of a manifest and score the outlines against expert masks");
    evaluate
        ->add_option("manifest", o.manifest,
                     "CSV with columns image, mask, roi_x, roi_y, roi_w, roi_h (and optionally "
                     "case); paths relative to the manifest")
        ->required();
    evaluate->add_option("--jobs", o.jobs, "Worker threads (default: the machine's cores)")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    evaluate->add_option("--out", o.csvPath,
                         "Write the per-case table: case, points, dice, iou, ms, status, class, "
                         "the measurements of our outline and of the expert's (expert_*) and, "
                         "with GrabCut or margins, theirs")
        ->check(OutputPath());
    evaluate->add_option("--sheet", o.sheetPath, "Write a PNG contact sheet of the worst and best cases")
        ->check(OutputPath());
    // The range starts at 1, so 0, meaning all cases, is reached only by leaving the option out.
    evaluate->add_option("--limit", o.limit, "Run only the first K cases")->check(CLI::Range(1, INT_MAX));
    evaluate
        ->add_option_function<std::string>(
            "--method",
            [&o](const std::string& name) {
                // The membership check has already refused unknown names when this runs, so one
                // entry matches. The check and this lookup share one table, so a new method is
                // added there.
                for (const auto& [methodName, method] : kMethodNames)
                    if (methodName == name) o.method = method;
            },
            "grabcut: also run OpenCV's GrabCut (rectangle initialisation, 5 iterations) "
            "on the same rectangles and print both methods side by side")
        ->check(CLI::IsMember(kMethodNames))
        ->default_str(kMethodNames.front().first);
    // The delimiter splits one argument into several values, so 0,5,10 gives three margins.
    // Negative ones are refused, which keeps -1 free to mark the manifest's rectangle.
    evaluate
        ->add_option("--margins", o.margins,
                     "Rectangle looseness, in percent, e.g. 0,5,10,20: each case is run once per "
                     "margin with its expert mask's box widened by that share of its width and "
                     "height on every side (clipped to the image), instead of the manifest's")
        ->delimiter(',')
        ->check(CLI::Range(0, 1000));
    return evaluate;
}

}  // namespace lesion::cli

// lesion-contour: outline breast lesions in ultrasound image files with the
// library, and measure the outlines against expert masks. The library is
// called only through its public C function, as any host calls it.
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "batch_command.hpp"
#include "command_line.hpp"
#include "evaluate_command.hpp"
#include "examples_dir.hpp"
#include "identity_command_line.hpp"
#include "segment_command.hpp"
#include "serve_command.hpp"

namespace {

int Fail(const std::string& message, int status) {
    std::cerr << "lesion-contour: error: " << lesion::cli::OneLine(message) << "\n";
    return status;
}

// Exit statuses: 0 done, 1 bad input or no outline, 2 a malformed command line.
constexpr int kUsageError = 2;
const char* const kNoCommand = "expected a command, segment, evaluate, batch or serve (see --help)";

}  // namespace

int main(int argc, char** argv) {
    // The tool reports its own errors; OpenCV's log would add
    // lines of its own to them.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);

    CLI::App app{"Outline breast lesions in ultrasound images and measure the outlines "
                 "against expert masks."};
    app.name("lesion-contour");
    app.set_version_flag("--version", LESION_CONTOUR_VERSION);
    app.require_subcommand(1);

    const std::string examplesDir = lesion::cli::BundledExamplesDir(argc > 0 ? argv[0] : nullptr);
    lesion::cli::SegmentOptions seg;
    seg.examplesDir = examplesDir;
    lesion::cli::EvaluateOptions ev;
    lesion::cli::BatchOptions batchOptions;
    lesion::cli::ServeOptions view;
    view.examplesDir = examplesDir;
    lesion::host::DicomResultIdentity identity;
    lesion::cli::AddSharedOptions(app, identity);
    CLI::App* segment = lesion::cli::AddSegmentCommand(app, seg);
    CLI::App* evaluate = lesion::cli::AddEvaluateCommand(app, ev);
    CLI::App* batch = lesion::cli::AddBatchCommand(app, batchOptions);
    CLI::App* serve = lesion::cli::AddServeCommand(app, view);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (dynamic_cast<const CLI::RequiredError*>(&e) && app.get_subcommands().empty())
            message = kNoCommand;
        else if (message.find("--roi") != std::string::npos)
            message += " (expected --roi X,Y,W,H: four integers)";
        return Fail(message, kUsageError);
    }

    seg.identity = identity;
    batchOptions.identity = identity;
    view.identity = identity;
    try {
        if (segment->parsed()) return lesion::cli::RunSegment(seg);
        if (evaluate->parsed()) return lesion::cli::RunEvaluate(ev);
        if (batch->parsed()) return lesion::cli::RunBatch(batchOptions);
        if (serve->parsed()) return lesion::cli::RunServe(view, argv);
        return Fail(kNoCommand, kUsageError);
    } catch (const std::exception& e) {
        return Fail(e.what(), 1);
    }
}

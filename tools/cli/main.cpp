// lesion-contour: outline breast lesions in ultrasound image files with the
// library, and measure the outlines against expert masks. The library is
// called only through its public C function, as any host calls it.
#include <array>
#include <climits>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "evaluate_command.hpp"
#include "examples_dir.hpp"
#include "manifest.hpp"
#include "measurements.hpp"
#include "review_score.hpp"
#include "segment_command.hpp"
#if LESION_CONTOUR_WITH_VIEWER
#include "decoder_pixel_limit.hpp"
#include "viewer_server.hpp"
#endif

namespace {

// Errors go out as one line: OpenCV's messages span several.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int Fail(const std::string& message, int status) {
    std::cerr << "lesion-contour: error: " << OneLine(message) << "\n";
    return status;
}

// Exit statuses: 0 done, 1 bad input or no outline, 2 a malformed command line.
constexpr int kUsageError = 2;

int MachineCores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

#if LESION_CONTOUR_WITH_VIEWER
// The bundled examples the viewer offers: the cases of the examples'
// manifest that can be run.
std::vector<lesion::viewer::ViewerExample> ViewerExamples(const std::string& examplesDir) {
    std::vector<lesion::viewer::ViewerExample> examples;
    try {
        for (const auto& c : lesion::ReadManifest(examplesDir + "/manifest.csv"))
            if (c.problem.empty()) examples.push_back({c.name, c.imagePath, c.roi});
    } catch (const lesion::ManifestError& e) {
        std::cerr << "lesion-contour: warning: no bundled examples: " << OneLine(e.what()) << "\n";
    }
    return examples;
}

int RunServe(lesion::viewer::ViewerOptions options, const std::string& examplesDir) {
    if (!lesion::viewer::IsLoopbackHost(options.host))
        std::cerr << "lesion-contour: warning: serving on " << options.host
                  << ", not loopback: other machines can reach the viewer and its API\n";
    options.examples = ViewerExamples(examplesDir);
    lesion::viewer::ViewerServer server(options);
    const int port = server.Bind();
    const bool v6 = options.host.find(':') != std::string::npos;
    std::cout << "lesion-contour: viewer at http://" << (v6 ? "[" + options.host + "]" : options.host)
              << ":" << port << "/ (Ctrl+C stops it)" << std::endl;
    server.Serve();
    return 0;
}
#endif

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

    // An output path given empty would write nothing and say nothing of it.
    const CLI::Validator outputPath(
        [](std::string& text) { return text.empty() ? std::string("expected a path, not an empty one") : std::string(); },
        "PATH");

    lesion::cli::SegmentOptions seg;
    seg.examplesDir = lesion::cli::BundledExamplesDir(argc > 0 ? argv[0] : nullptr);
    std::array<int, 4> roi{};
    CLI::App* segment = app.add_subcommand(
        "segment", "Outline the lesion in one image (with no IMAGE: the bundled example)");
    segment->add_option("image", seg.image, "Image file, 8-bit, 1, 3 or 4 channels");
    CLI::Option* roiOption =
        segment->add_option("--roi", roi, "Rectangle around the lesion, in pixels: X,Y,W,H")
            ->delimiter(',');
    segment->add_option("--json", seg.jsonPath,
                       "Write the outline as JSON: {\"roi\", \"points\", \"measurements\"}")
        ->check(outputPath);
    segment->add_option("--csv", seg.csvPath, "Write the outline as CSV: x,y per point")->check(outputPath);
    segment->add_option("--mask", seg.maskPath, "Write the filled outline as a 0/255 PNG")->check(outputPath);
    segment->add_option("--overlay", seg.overlayPath,
                        "Write a PNG of the image with the rectangle and the outline")
        ->check(outputPath);
    segment->add_option("--frame", seg.frame, "Frame of a multi-frame DICOM file to outline, from 1 (default 1)")
        ->check(CLI::PositiveNumber);
    std::string spacing;
    CLI::Option* spacingOption =
        segment
            ->add_option("--pixel-spacing", spacing,
                         "Millimetres per pixel, MM or MMX,MMY (columns, rows): the measurements "
                         "also in millimetres")
            ->check(CLI::Validator(
                [](std::string& text) {
                    return lesion::host::ParsePixelSpacing(text)
                               ? std::string()
                               : "expected MM or MMX,MMY, positive decimal millimetres per pixel whose lengths and "
                                 "areas stay finite and above zero";
                },
                "MM[,MMY]"));
    std::string reviewMode = lesion::host::ReviewModeName(seg.review);
    segment
        ->add_option("--review", reviewMode,
                     "How the outline is reviewed: full (4 more library calls on shifted rectangles) "
                     "or fast (the outline's own signals only)")
        ->check(CLI::Validator(
            [](std::string& text) {
                return lesion::host::ParseReviewMode(text) ? std::string() : "expected full or fast";
            },
            "full|fast"))
        ->capture_default_str();
    segment->add_option("--sr", seg.srPath,
                        "Write a DICOM measurement report (TID 1500) of the outline; the image must be DICOM")
        ->check(outputPath);
    segment->add_option("--seg", seg.segPath,
                        "Write a DICOM segmentation of the filled outline; the image must be DICOM")
        ->check(outputPath);
    segment
        ->add_option("--outline", seg.outlinePath,
                     "Take this outline (x,y lines, as --csv writes them) instead of calling the library: "
                     "everything is written for it, marked as the user's");
    segment->add_option("--out-dir", seg.outDir,
                        std::string("Write all four outputs into this folder, named after the "
                                    "image (the bundled example's default: ") +
                            lesion::cli::kExampleOutDir + ")")
        ->check(outputPath);

    lesion::cli::EvaluateOptions ev;
    std::string methodName = "library";
    ev.jobs = MachineCores();
    CLI::App* evaluate = app.add_subcommand(
        "evaluate", "Run every case of a manifest and score the outlines against expert masks");
    evaluate
        ->add_option("manifest", ev.manifest,
                     "CSV with columns image, mask, roi_x, roi_y, roi_w, roi_h (and optionally "
                     "case); paths relative to the manifest")
        ->required();
    evaluate->add_option("--jobs", ev.jobs, "Worker threads (default: the machine's cores)")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    evaluate->add_option("--out", ev.csvPath,
                         "Write the per-case table: case, points, dice, iou, ms, status, class, "
                         "the measurements of our outline and of the expert's (expert_*) and, "
                         "with GrabCut or margins, theirs")
        ->check(outputPath);
    evaluate->add_option("--sheet", ev.sheetPath,
                         "Write a PNG contact sheet of the worst and best cases")
        ->check(outputPath);
    evaluate->add_option("--limit", ev.limit, "Run only the first K cases")
        ->check(CLI::Range(1, INT_MAX));
    evaluate
        ->add_option("--method", methodName,
                     "grabcut: also run OpenCV's GrabCut (rectangle initialisation, 5 iterations) "
                     "on the same rectangles and print both methods side by side")
        ->check(CLI::IsMember({"library", "grabcut"}))
        ->capture_default_str();

    evaluate
        ->add_option("--margins", ev.margins,
                     "Rectangle looseness, in percent, e.g. 0,5,10,20: each case is run once per "
                     "margin with its expert mask's box widened by that share of its width and "
                     "height on every side (clipped to the image), instead of the manifest's")
        ->delimiter(',')
        ->check(CLI::Range(0, 1000));

    CLI::App* serve = app.add_subcommand(
        "serve", "Serve a local page to draw a rectangle on an image and see the outline at once");
#if LESION_CONTOUR_WITH_VIEWER
    lesion::viewer::ViewerOptions view;
    serve->add_option("--port", view.port, "TCP port (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serve->add_option("--host", view.host,
                      "Address to listen on; anything but loopback exposes the viewer to the network")
        ->capture_default_str();
    serve->add_option("--threads", view.threads, "Worker threads answering requests")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
#else
    serve->allow_extras();
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (dynamic_cast<const CLI::RequiredError*>(&e) && app.get_subcommands().empty())
            message = "expected a command, segment, evaluate or serve (see --help)";
        else if (message.find("--roi") != std::string::npos)
            message += " (expected --roi X,Y,W,H: four integers)";
        return Fail(message, kUsageError);
    }

    try {
        if (segment->parsed()) {
            if (roiOption->count() > 0) seg.roi = cv::Rect(roi[0], roi[1], roi[2], roi[3]);
            if (spacingOption->count() > 0) seg.spacing = lesion::host::ParsePixelSpacing(spacing);
            seg.review = *lesion::host::ParseReviewMode(reviewMode);
            return lesion::cli::RunSegment(seg);
        }
#if LESION_CONTOUR_WITH_VIEWER
        if (serve->parsed()) {
            lesion::viewer::RestartWithDecoderPixelLimit(argv, view.maxPixels);
            return RunServe(view, seg.examplesDir);
        }
#else
        if (serve->parsed())
            return Fail("serve: this lesion-contour was built without the viewer "
                        "(LESION_CONTOUR_WITH_VIEWER=OFF)",
                        1);
#endif
        ev.method = methodName == "grabcut" ? lesion::cli::Method::kGrabCut : lesion::cli::Method::kLibrary;
        return lesion::cli::RunEvaluate(ev);
    } catch (const std::exception& e) {
        return Fail(e.what(), 1);
    }
}

/*
 * Binds each `segment` option to a member of the caller's SegmentOptions, so that parsing the
 * command line fills what RunSegment later takes. Values are checked one by one as they are
 * parsed, and the rules on which options go together are declared to CLI11, so a wrong combination
 * ends as a parse error.
 */
#include <array>
#include <string>
#include <tuple>

#include <CLI/CLI.hpp>

#include "command_line.hpp"
#include "measurements.hpp"
#include "segment_command.hpp"

namespace lesion::cli {

// The options and the lambdas keep references into `o`, so it must outlive the parsing, not just
// this call.
CLI::App* AddSegmentCommand(CLI::App& app, SegmentOptions& o) {
    CLI::App* segment = app.add_subcommand(
        "segment", "Outline the lesion in one image (with no IMAGE: the bundled example)");
    CLI::Option* image = segment->add_option("image", o.image, "Image file, 8-bit, 1, 3 or 4 channels");
    // `10,20,30,40` becomes the rectangle at (10, 20), 30 wide and 40 high. The image's size is
    // unknown here, so nothing compares the two.
    segment
        ->add_option_function<std::array<int, 4>>(
            "--roi", [&o](const std::array<int, 4>& r) { o.roi = cv::Rect(r[0], r[1], r[2], r[3]); },
            "Rectangle around the lesion, in pixels: X,Y,W,H")
        ->delimiter(',');
    segment->add_option("--json", o.jsonPath, "Write the outline as JSON: {\"roi\", \"points\", \"measurements\"}")
        ->check(OutputPath());
    segment->add_option("--csv", o.csvPath, "Write the outline as CSV: x,y per point")->check(OutputPath());
    segment->add_option("--mask", o.maskPath, "Write the filled outline as a 0/255 PNG")->check(OutputPath());
    segment->add_option("--overlay", o.overlayPath, "Write a PNG of the image with the rectangle and the outline")
        ->check(OutputPath());
    // PositiveNumber refuses 0, so a `frame` of 0 after parsing means the option was not given.
    segment->add_option("--frame", o.frame, "Frame of a multi-frame DICOM file to outline, from 1 (default 1)")
        ->check(CLI::PositiveNumber);
    segment
        ->add_option_function<std::string>(
            "--pixel-spacing", [&o](const std::string& text) { o.spacing = host::ParsePixelSpacing(text); },
            "Millimetres per pixel, MM or MMX,MMY (columns, rows): the measurements also in millimetres")
        ->check(CLI::Validator(
            [](std::string& text) {
                // CLI11 takes an empty string as success and other text as the error message.
                // Validators run before the option's function, so a text refused here never
                // reaches `o.spacing`.
                return host::ParsePixelSpacing(text)
                           ? std::string()
                           : "expected MM or MMX,MMY, positive decimal millimetres per pixel whose lengths and "
                             "areas stay finite and above zero";
            },
            "MM[,MMY]"));
    segment->add_option("--sr", o.srPath,
                        "Write a DICOM measurement report (TID 1500) of the outline; the image must be DICOM")
        ->check(OutputPath());
    segment->add_option("--seg", o.segPath, "Write a DICOM segmentation of the filled outline; the image must be DICOM")
        ->check(OutputPath());
    segment->add_option("--outline", o.outlinePath,
                        "Take this outline (x,y lines, as --csv writes them) instead of calling the library: "
                        "everything is written for it, marked as the user's");
    // The default is only named in the help: without the option, `outDir` stays as it was.
    segment
        ->add_option("--out-dir", o.outDir,
                     std::string("Write all four outputs into this folder, named after the image (the bundled "
                                 "example's default: ") +
                         kExampleOutDir + ")")
        ->check(OutputPath());
    CLI::Option* archive = AddDicomWebOptions(
        *segment, o.dicomweb, "Outline an instance of this DICOMweb archive (its root URL) instead of an image file");
    // CLI11 records an exclusion on both options, so their order on the command line does not
    // matter.
    archive->excludes(image);
    // The dependency is set both ways: `--study` alone is refused, and so is an archive without
    // all three UIDs. The tuples hold pointers because copied strings would leave `o` unfilled.
    for (auto [name, uid, what] : {std::tuple{"--study", &o.study, "Study Instance UID of the archive's instance"},
                                   std::tuple{"--series", &o.series, "Series Instance UID of the archive's instance"},
                                   std::tuple{"--instance", &o.instance, "SOP Instance UID of the archive's instance"}})
        archive->needs(segment->add_option(name, *uid, what)->needs(archive));
    segment
        ->add_flag("--store", o.store,
                   "Store the DICOM measurement report and segmentation in the archive, in the instance's study")
        ->needs(archive);
    return segment;
}

}  // namespace lesion::cli

// `lesion-contour segment`: outline one image file and write what was found.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <opencv2/core.hpp>

#include "dicom_result_identity.hpp"
#include "dicomweb_command_line.hpp"
#include "measurements.hpp"
#include "review_score.hpp"

namespace lesion::cli {

struct SegmentOptions {
    std::string image;            // empty: the first case of the bundled example
    std::optional<cv::Rect> roi;  // required with an image; overrides the example's
    std::string jsonPath;         // outputs; empty: not written
    std::string csvPath;
    std::string maskPath;
    std::string overlayPath;
    std::string outDir;           // all four outputs into this folder, named after the case
    std::string examplesDir;      // the folder of the bundled example and its manifest
    // Millimetres per pixel: the measurements also in millimetres.
    std::optional<host::PixelSpacing> spacing;
    int frame = 0;  // the frame of a DICOM file, 1-based; 0: the first
    // The DICOM results of a DICOM image: a measurement report, a
    // segmentation; empty: not written.
    std::string srPath;
    std::string segPath;
    // An outline (`x,y` lines, as --csv writes them) to take instead of
    // calling the library; empty: the library's.
    std::string outlinePath;
    // An instance of a DICOMweb archive instead of an image file.
    DicomWebOptions dicomweb;
    std::string study, series, instance;
    bool store = false;  // its DICOM results stored in the archive
    host::DicomResultIdentity identity;  // of the DICOM results
};

// The folder the bundled example's outputs go to when no --out-dir is given.
inline const char* const kExampleOutDir = "out/example";

// Declares `segment` and its options on `app`, filling `options` as they
// are parsed.
CLI::App* AddSegmentCommand(CLI::App& app, SegmentOptions& options);

// Runs the library once (not at all with an outline given) on the image
// file or the archive's instance, reviews the outline, prints the
// summary line (ending "; review: REASONS (score S)" when the review flags
// the outline) and one line per file written (the overlay last), and
// returns the exit status: 0 with an outline, 1 when the library returned
// 0. Bad input throws host::InputError.
int RunSegment(SegmentOptions options);

}  // namespace lesion::cli

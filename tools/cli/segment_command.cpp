/*
 * Outlines one lesion and writes the results as files, DICOM objects or objects stored in an
 * archive. RunSegment settles the image, rectangle and output paths, reserves the outputs, decodes
 * the image, and takes the outline from the library or from the user's CSV. It then gathers
 * everything in one OutlineDocument, from which the JSON, the overlay and the DICOM results are
 * made. The order matters: outputs are reserved before the work, written after it and committed
 * together, and only then are the paths printed and the archive contacted to store.
 */
#include "segment_command.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "decode_image.hpp"
#include "archive_image.hpp"
#include "store_outline_results.hpp"
#include "dicom_result_content_of.hpp"
#include "dicom_results.hpp"
#include "drawing.hpp"
#include "image_files.hpp"
#include "input_error.hpp"
#include "library_call.hpp"
#include "manifest.hpp"
#include "measurements.hpp"
#include "outline_csv.hpp"
#include "output_files.hpp"
#include "outline_document.hpp"
#include "overlap_score.hpp"
#include "review_overlay.hpp"

namespace lesion::cli {

namespace {

namespace fs = std::filesystem;

// "long axis 123.4 px, short axis 56.7 px", each with its millimetres when
// a spacing was given.
std::string DiametersText(const host::Measurements& m) {
    char text[160];
    if (m.mm)
        std::snprintf(text, sizeof text, "long axis %.1f px (%.1f mm), short axis %.1f px (%.1f mm)",
                      m.long_axis_px, m.mm->long_axis_mm, m.short_axis_px, m.mm->short_axis_mm);
    else
        std::snprintf(text, sizeof text, "long axis %.1f px, short axis %.1f px", m.long_axis_px,
                      m.short_axis_px);
    return text;
}

// "; review: outline does not fit the rectangle, lesion not separated from
// its surroundings (score 0.83)"
// for a flagged outline; empty otherwise.
std::string ReviewText(const host::Review& r) {
    if (!r.flag) return "";
    char score[32];
    std::snprintf(score, sizeof score, "%.2f", r.score);
    return "; review: " + host::JoinedReasons(r, ", ") + " (score " + score + ")";
}

// "spacing ultrasound_region 0.100 x 0.100 mm", "spacing none: the
// rectangle crosses two regions", "spacing user 0.100 x 0.100 mm: given by
// the user".
std::string SpacingText(const host::PixelSpacingChoice& s) {
    std::string text = std::string("spacing ") + host::SpacingSourceName(s.source);
    if (s.mm) {
        char mm[64];
        std::snprintf(mm, sizeof mm, " %.3f x %.3f mm", s.mm->x, s.mm->y);
        text += mm;
    }
    if (s.reason) text += ": " + *s.reason;
    return text;
}

// In the options an empty path means "not asked for"; DicomResultPaths expresses that as nullopt.
std::optional<std::string> Optional(const std::string& path) {
    return path.empty() ? std::nullopt : std::optional<std::string>(path);
}


// The path is only printed, so a failure to resolve it falls back to the text as given instead of
// throwing.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

// The options are taken by value because missing names and paths are filled in on the copy. A
// missing outline returns 1; other failures leave as exceptions, which main turns into the same
// status.
int RunSegment(SegmentOptions o) {
    std::string name;
    const bool fromArchive = !o.dicomweb.url.empty();
    if (fromArchive) {
        if (!o.roi) throw host::InputError("--roi X,Y,W,H is required with an archive's instance");
        // `name` leads the summary line and forms the file names under the output folder: here the
        // instance, below the example's name or the image file's stem.
        name = o.instance;
    } else if (o.image.empty()) {
        // With neither an archive nor an image, the first case of the bundled manifest is used.
        const std::string manifest = (fs::path(o.examplesDir) / "manifest.csv").string();
        const auto cases = ReadManifest(manifest);
        if (cases.empty()) throw host::InputError("the bundled example manifest " + manifest + " has no case");
        const ManifestCase& example = cases.front();
        if (!example.problem.empty()) throw host::InputError(example.problem);
        o.image = example.imagePath;
        // A rectangle given by the user wins over the example's own.
        if (!o.roi) o.roi = example.roi;
        name = example.name;
        if (o.outDir.empty()) o.outDir = kExampleOutDir;
    } else {
        if (!o.roi) throw host::InputError("--roi X,Y,W,H is required with an image");
        name = fs::path(o.image).stem().string();
    }
    // The folder only fills in paths that were not given: scan.png with the folder out yields
    // out/scan.json, out/scan.csv, out/scan_mask.png and out/scan_overlay.png. The --sr and --seg
    // paths are not derived, so DICOM files are written only on request.
    if (!o.outDir.empty()) {
        const fs::path dir(o.outDir);
        if (o.jsonPath.empty()) o.jsonPath = (dir / (name + ".json")).string();
        if (o.csvPath.empty()) o.csvPath = (dir / (name + ".csv")).string();
        if (o.maskPath.empty()) o.maskPath = (dir / (name + "_mask.png")).string();
        if (o.overlayPath.empty()) o.overlayPath = (dir / (name + "_overlay.png")).string();
    }

    // Every output is reserved, and the DICOM results' source checked, before
    // the image is segmented: a refusal costs nothing and leaves nothing.
    // They appear together at the end; none may replace the image, the
    // user's outline or another output.
    std::vector<std::string> inputs = {o.image};
    if (!o.outlinePath.empty()) inputs.push_back(o.outlinePath);
    host::OutputFiles outputs(inputs);
    struct Output {
        const char* label;
        std::size_t file;
    };
    std::vector<Output> written;
    // Returns the index by which the file is later written, or nullopt for an output nobody asked
    // for. `written` keeps the order of reservation for the closing list.
    const auto reserve = [&](const std::string& path, const char* option, const char* label) -> std::optional<std::size_t> {
        if (path.empty()) return std::nullopt;
        written.push_back({label, outputs.Reserve(option, path)});
        return written.back().file;
    };
    const std::optional<std::size_t> json = reserve(o.jsonPath, "--json", "json");
    const std::optional<std::size_t> csv = reserve(o.csvPath, "--csv", "csv");
    const std::optional<std::size_t> maskFile = reserve(o.maskPath, "--mask", "mask");
    const std::optional<std::size_t> overlayFile = reserve(o.overlayPath, "--overlay", "overlay");
    // The DICOM files are reserved through the same `outputs`, so they are committed together with
    // the others.
    std::optional<host::DicomResultFiles> dicomFiles;
    if (!o.srPath.empty() || !o.segPath.empty())
        dicomFiles.emplace(outputs, host::DicomResultPaths{Optional(o.srPath), Optional(o.segPath)});

    host::DecodeOptions decoding;
    decoding.frame = o.frame;
    // Declared out here because the client that fetches the image is used again at the end to
    // store the results.
    std::optional<host::DicomWebClient> client;
    host::ArchiveImage fetched;
    host::DecodedImage decoded;
    if (fromArchive) {
        client.emplace(DicomWebSettingsOf(o.dicomweb));
        fetched = host::FetchArchiveImage(*client, {o.study, o.series, o.instance}, decoding);
        o.image = fetched.url;  // the document names the instance by its archive address
        decoded = fetched.decoded;
    } else {
        decoded = host::DecodeImageFile(o.image, decoding);
    }
    std::optional<host::DicomResultsWriter> dicom;
    if (dicomFiles) {
        // Asking for --sr with a PNG, for example, stops here, before any segmentation.
        if (!decoded.dicom)
            throw host::InputError(o.image + " is a " + decoded.format->name +
                                   " image, not DICOM: --sr and --seg write DICOM results, which need the DICOM "
                                   "image they refer to");
        dicom.emplace(*decoded.dicom, o.identity);
    }
    // A reference into `decoded`, which must therefore stay unchanged from here on.
    const cv::Mat& image = decoded.pixels;
    const cv::Rect roi = *o.roi;
    // The user's outline takes the library's place; it is read whole, and
    // refused, before anything is written.
    const bool given = !o.outlinePath.empty();
    host::LibraryOutline outline;
    if (given) {
        // No library call is made on this path, so the rectangle is checked here explicitly.
        host::CheckRoiInsideImage(roi, image.size());
        outline.points = host::ReadOutlineCsvFile(o.outlinePath, image.size());
        // Set to the point count so that the test and the summary line below work alike for both
        // sources.
        outline.result = static_cast<int>(outline.points.size());
    } else {
        outline = host::OutlineWithLibrary(image, roi);
    }
    // Returning here skips Commit, so none of the reserved outputs is completed.
    if (outline.result == 0) {
        std::cerr << "lesion-contour: error: the library found no outline in " << o.image
                  << " (ContourDetectKRV returned 0)\n";
        return 1;
    }

    // The filled mask supplies both the area in the summary line and the --mask image.
    const cv::Mat mask = host::FillOutline(outline.points, image.size());
    const cv::Rect box = cv::boundingRect(outline.points);
    host::OutlineDocument doc = host::MakeOutlineDocument(
        o.image, decoded, roi, outline.points, given ? host::OutlineSource::kUser : host::OutlineSource::kLibrary,
        o.spacing);
    const host::Measurements& measured = doc.measurements;
    char line[900];
    // The path of the user's outline is streamed separately below, so its length cannot cut this
    // fixed buffer short.
    std::snprintf(line, sizeof line, "%s: %d points, box %d,%d %dx%d, area %d px, %s, %s, ", name.c_str(),
                  outline.result, box.x, box.y, box.width, box.height, cv::countNonZero(mask),
                  DiametersText(measured).c_str(), SpacingText(doc.spacing).c_str());
    // The library call's time, or where the user's outline came from.
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", outline.milliseconds);
    // The review has to be in `doc` before the files are made, since the JSON, the overlay and the
    // DICOM content are all built from it.
    doc.review = host::ReviewOutline(image, roi, outline.points);
    std::cout << line << (given ? "outline from " + o.outlinePath : std::string(ms)) << ReviewText(*doc.review)
              << "\n";

    if (json) outputs.Write(*json, host::OutlineDocumentJson(doc).dump() + "\n");
    if (csv) outputs.Write(*csv, host::OutlineCsv(outline.points));
    if (maskFile) outputs.Write(*maskFile, host::PngBytes(mask));
    if (overlayFile) outputs.Write(*overlayFile, host::PngBytes(host::DrawDocumentOverlay(image, doc)));
    // `dicom` is set only when `dicomFiles` is, so the second dereference needs no test of its
    // own.
    if (dicom) dicomFiles->Write(dicom->Write(host::DicomResultContentOf(doc), dicomFiles->kinds()));
    outputs.Commit();
    // Listed after Commit, so that a printed path names a finished file.
    for (const Output& w : written) std::cout << w.label << ": " << Absolute(outputs.path(w.file)) << "\n";
    // The DICOM files did not go through `reserve` and are missing from `written`, hence their own
    // lines.
    if (!o.segPath.empty()) std::cout << "seg: " << Absolute(o.segPath) << "\n";
    if (!o.srPath.empty()) std::cout << "sr: " << Absolute(o.srPath) << "\n";
    // Storing comes last: the local files are already in place, whatever the archive answers.
    if (o.store) {
        const host::StoredResults stored =
            host::StoreOutlineResults(*client, fetched, {o.study, o.series, o.instance}, doc, o.identity);
        std::cout << "stored: report " << stored.reportUid << ", segmentation " << stored.segmentationUid
                  << " (the archive answered " << stored.status << ")\n";
    }
    return 0;
}

}  // namespace lesion::cli

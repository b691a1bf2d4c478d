#include "segment_command.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "decode_image.hpp"
#include "dicom_results.hpp"
#include "drawing.hpp"
#include "image_files.hpp"
#include "input_error.hpp"
#include "library_call.hpp"
#include "manifest.hpp"
#include "measurements.hpp"
#include "outline_document.hpp"
#include "overlap_score.hpp"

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

std::string OutlineCsv(const std::vector<cv::Point>& points) {
    std::string text = "x,y\n";
    for (const cv::Point& p : points) text += std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    return text;
}

std::optional<std::string> Optional(const std::string& path) {
    return path.empty() ? std::nullopt : std::optional<std::string>(path);
}

// The frame the DICOM results refer to: images are read at their first.
constexpr int kDicomFrame = 1;

std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

int RunSegment(SegmentOptions o) {
    std::string name;
    if (o.image.empty()) {
        const std::string manifest = (fs::path(o.examplesDir) / "manifest.csv").string();
        const auto cases = ReadManifest(manifest);
        if (cases.empty()) throw host::InputError("the bundled example manifest " + manifest + " has no case");
        const ManifestCase& example = cases.front();
        if (!example.problem.empty()) throw host::InputError(example.problem);
        o.image = example.imagePath;
        if (!o.roi) o.roi = example.roi;
        name = example.name;
        if (o.outDir.empty()) o.outDir = kExampleOutDir;
    } else {
        if (!o.roi) throw host::InputError("--roi X,Y,W,H is required with an image");
        name = fs::path(o.image).stem().string();
    }
    if (!o.outDir.empty()) {
        const fs::path dir(o.outDir);
        if (o.jsonPath.empty()) o.jsonPath = (dir / (name + ".json")).string();
        if (o.csvPath.empty()) o.csvPath = (dir / (name + ".csv")).string();
        if (o.maskPath.empty()) o.maskPath = (dir / (name + "_mask.png")).string();
        if (o.overlayPath.empty()) o.overlayPath = (dir / (name + "_overlay.png")).string();
    }

    // The DICOM results' source and targets are checked before the image is
    // segmented: a refusal costs nothing and leaves nothing.
    std::optional<host::DicomResultsWriter> dicom;
    if (!o.srPath.empty() || !o.segPath.empty())
        dicom.emplace(o.image, kDicomFrame, host::DicomResultPaths{Optional(o.srPath), Optional(o.segPath)});

    const cv::Mat image = host::DecodeImageFile(o.image).pixels;
    const cv::Rect roi = *o.roi;
    const host::LibraryOutline outline = host::OutlineWithLibrary(image, roi);
    if (outline.result == 0) {
        std::cerr << "lesion-contour: error: the library found no outline in " << o.image
                  << " (ContourDetectKRV returned 0)\n";
        return 1;
    }

    const cv::Mat mask = host::FillOutline(outline.points, image.size());
    const cv::Rect box = cv::boundingRect(outline.points);
    const host::Measurements measured = host::MeasureOutline(outline.points, image.size(), o.spacing);
    char line[640];
    std::snprintf(line, sizeof line, "%s: %d points, box %d,%d %dx%d, area %d px, %s, %.1f ms",
                  name.c_str(), outline.result, box.x, box.y, box.width, box.height,
                  cv::countNonZero(mask), DiametersText(measured).c_str(), outline.milliseconds);
    std::cout << line << "\n";

    const auto write = [&](const std::string& path, const char* label, auto&& writer) {
        if (path.empty()) return;
        writer(path);
        std::cout << label << ": " << Absolute(path) << "\n";
    };
    write(o.jsonPath, "json", [&](const std::string& p) {
        host::WriteTextFile(p, host::OutlineDocumentJson({o.image, image.size(), roi, outline.points, measured, {}}).dump() + "\n");
    });
    write(o.csvPath, "csv", [&](const std::string& p) { host::WriteTextFile(p, OutlineCsv(outline.points)); });
    write(o.maskPath, "mask", [&](const std::string& p) { host::WritePngFile(p, mask); });
    write(o.overlayPath, "overlay",
          [&](const std::string& p) {
              cv::Mat overlay = host::DrawOverlay(image, roi, outline.points);
              host::DrawDiameters(overlay, measured);
              host::WritePngFile(p, overlay);
          });
    if (dicom) {
        host::LesionResult result{o.image, kDicomFrame, outline.points, measured, host::ResultSpacingSource::None,
                                  "no pixel spacing given", std::nullopt};
        if (o.spacing) {
            result.spacing_source = host::ResultSpacingSource::User;
            result.spacing_reason.reset();
        }
        dicom->Write(result);
        if (!o.segPath.empty()) std::cout << "seg: " << Absolute(o.segPath) << "\n";
        if (!o.srPath.empty()) std::cout << "sr: " << Absolute(o.srPath) << "\n";
    }
    return 0;
}

}  // namespace lesion::cli

// The outline document: what `segment --json` writes, what the viewer's
// /api/outline answers and its page saves. One struct, one builder, so the
// three give the same keys; a new field is a member here and a line in
// OutlineDocumentJson.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "decode_image.hpp"
#include "lesion_descriptors.hpp"
#include "measurements.hpp"
#include "outline_source.hpp"
#include "review_score.hpp"
#include "ultrasound_calibration.hpp"

namespace lesion::host {

struct OutlineDocument {
    std::string image;  // the image's name: the path given, or the name an upload was sent with
    cv::Size size;      // the image's width and height
    cv::Rect roi;
    std::vector<cv::Point> points;  // the outline, image coordinates
    OutlineSource source = OutlineSource::kLibrary;  // the library's proposal, or the user's outline
    Measurements measurements;  // in millimetres too exactly when spacing.mm is set
    std::optional<LesionDescriptors> descriptors;  // the lexicon's proposals, when the outline spans a region
    std::optional<double> milliseconds;  // the library call's wall time, when it is reported
    std::optional<int> frame;            // the frame outlined, for DICOM images
    PixelSpacingChoice spacing;          // where the millimetres come from, or why there are none
    std::optional<Review> review;        // the outline's review, when it was reviewed
};

// {"image", "width", "height", "frame" (DICOM), "roi": {x, y, width, height},
//  "points": [[x, y], ...], "outline_source": "library" or "user", "pixel_spacing": {"source", "mm": [x, y] or null,
//  "reason": text or null}, "measurements": {...},
//  "descriptors": {"orientation", "shape", "margin": {"value", "figure",
//  "figure_text", "rule"}} or null,
//  "review": {"score", "flag", "reasons": [...]} (when reviewed),
//  "ms" (when given)}
nlohmann::ordered_json OutlineDocumentJson(const OutlineDocument& d);

// How a page shows a document's fields: {"measurements": MeasurementListing(),
// "descriptors": DescriptorListing()}. The viewer serves it as /api/fields.
nlohmann::ordered_json OutlineFieldsJson();

// The outline document of `points` (from `source`) for `roi` of `image`:
// measured with the spacing SpacingOf chooses (`user` overriding the file's),
// and described on the image's pixels.
OutlineDocument MakeOutlineDocument(const std::string& name, const DecodedImage& image, const cv::Rect& roi,
                                    const std::vector<cv::Point>& points, OutlineSource source,
                                    const std::optional<PixelSpacing>& user = std::nullopt);

}  // namespace lesion::host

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

#include "measurements.hpp"

namespace lesion::host {

struct OutlineDocument {
    std::string image;  // the image's name: the path given, or the name an upload was sent with
    cv::Size size;      // the image's width and height
    cv::Rect roi;
    std::vector<cv::Point> points;  // the outline, image coordinates
    Measurements measurements;
    std::optional<double> milliseconds;  // the library call's wall time, when it is reported
};

// {"image", "width", "height", "roi": {x, y, width, height},
//  "points": [[x, y], ...], "measurements": {...}, "ms" (when given)}
nlohmann::ordered_json OutlineDocumentJson(const OutlineDocument& d);

}  // namespace lesion::host

/*
 * Builds the JSON form of an outline in an ordered object, so the keys come out in the order they
 * are written here.
 */
#include "outline_document.hpp"

#include "measurement_fields.hpp"

namespace lesion::host {

nlohmann::ordered_json OutlineDocumentJson(const OutlineDocument& d) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    // Each point becomes a two-element array, not an object.
    for (const cv::Point& p : d.points) points.push_back({p.x, p.y});
    nlohmann::ordered_json doc = {
        {"image", d.image},
        {"width", d.size.width},
        {"height", d.size.height},
        {"roi", {{"x", d.roi.x}, {"y", d.roi.y}, {"width", d.roi.width}, {"height", d.roi.height}}},
        {"points", std::move(points)},
        {"measurements", MeasurementsToJson(d.measurements)}};
    // Without a time the key is left out, not set to null.
    if (d.milliseconds) doc["ms"] = *d.milliseconds;
    return doc;
}

}  // namespace lesion::host

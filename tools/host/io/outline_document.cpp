/*
 * Gathers what is known about one outline into a struct and turns that struct into JSON with its
 * keys in insertion order. MakeOutlineDocument settles the pixel spacing first, because the
 * measurements need it, and the descriptors need both. It leaves review and milliseconds unset, so
 * their keys appear only if those members are filled in before OutlineDocumentJson runs.
 */
#include "outline_document.hpp"

#include "descriptor_fields.hpp"
#include "measurement_fields.hpp"

namespace lesion::host {

nlohmann::ordered_json OutlineDocumentJson(const OutlineDocument& d) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    // Two integers in braces become an inner array, so the point (3, 4) is written as [3,4].
    for (const cv::Point& p : d.points) points.push_back({p.x, p.y});
    nlohmann::ordered_json doc = {
        {"image", d.image},
        {"width", d.size.width},
        {"height", d.size.height}};
    if (d.frame) doc["frame"] = *d.frame;
    doc["roi"] = {{"x", d.roi.x}, {"y", d.roi.y}, {"width", d.roi.width}, {"height", d.roi.height}};
    doc["points"] = std::move(points);
    doc["outline_source"] = OutlineSourceName(d.source);
    // These three keys are written even without a value: an unset mm or reason becomes null,
    // whereas an unset frame, review or ms leaves its key out.
    const PixelSpacingChoice& s = d.spacing;
    doc["pixel_spacing"] = {
        {"source", SpacingSourceName(s.source)},
        {"mm", s.mm ? nlohmann::ordered_json::array({s.mm->x, s.mm->y}) : nlohmann::ordered_json()},
        {"reason", s.reason ? nlohmann::ordered_json(*s.reason) : nlohmann::ordered_json()}};
    doc["measurements"] = MeasurementsToJson(d.measurements);
    doc["descriptors"] = DescriptorsToJson(d.descriptors);
    if (d.review) {
        nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
        for (const ReviewReason reason : d.review->reasons) reasons.push_back(ReviewReasonText(reason));
        doc["review"] = {{"score", d.review->score},
                         {"flag", d.review->flag},
                         {"reasons", std::move(reasons)}};
    }
    if (d.milliseconds) doc["ms"] = *d.milliseconds;
    return doc;
}

nlohmann::ordered_json OutlineFieldsJson() {
    return {{"measurements", MeasurementListing()}, {"descriptors", DescriptorListing()}};
}

OutlineDocument MakeOutlineDocument(const std::string& name, const DecodedImage& image, const cv::Rect& roi,
                                    const std::vector<cv::Point>& points, OutlineSource source,
                                    const std::optional<PixelSpacing>& user) {
    OutlineDocument d;
    d.image = name;
    d.size = image.pixels.size();
    d.roi = roi;
    d.points = points;
    d.source = source;
    d.spacing = SpacingOf(image, roi, user);
    d.measurements = MeasureOutline(points, d.size, d.spacing.mm);
    d.descriptors = DescribeLesion(image.pixels, points, d.measurements, d.spacing.mm);
    // The optional decides whether the key is written, not the number, so frame 0 of a multi-frame
    // format is still recorded.
    if (image.format != nullptr && image.format->multiFrame) d.frame = image.frame;
    return d;
}

}  // namespace lesion::host

/*
 * Keeps one static table of measurement fields and derives from it the JSON of a set of
 * measurements, the listing for a page, and the header and value text of a table. Each output
 * walks the rows in table order, so moving a row moves it everywhere. Column names and values pass
 * the same IsColumn test, which keeps a value under its own name as long as both calls get the
 * same MillimetreColumns.
 */
#include "measurement_fields.hpp"

#include <cstdio>
#include <stdexcept>

namespace lesion::host {

namespace {

// A template because the short axis has cv::Point2d ends and the other endpoints are cv::Point,
// whose coordinates stay integers in the JSON. The outer braces make an array, not an object,
// because each inner pair starts with a number rather than a string.
template <typename P>
nlohmann::ordered_json Pair(const P& ends) {
    return {nlohmann::ordered_json::array({ends[0].x, ends[0].y}),
            nlohmann::ordered_json::array({ends[1].x, ends[1].y})};
}

bool IsColumn(const MeasurementField& f, MillimetreColumns mm) {
    return f.decimals >= 0 && (!f.millimetres || mm == MillimetreColumns::kIncluded);
}

}  // namespace

const std::vector<MeasurementField>& MeasurementFields() {
    using J = nlohmann::ordered_json;
    using M = const Measurements&;
    // Built on the first call and kept, so references to its rows stay valid. The initialisers are
    // positional, in the member order of MeasurementField. The millimetre rows dereference m.mm
    // unchecked: a caller must test m.mm before calling their value function.
    static const std::vector<MeasurementField> fields = {
        {"area_px", "Area", "px", 0, 0, false, "area_mm2", [](M m) { return J(m.area_px); }},
        {"perimeter_px", "Perimeter", "px", 3, 1, false, "perimeter_mm", [](M m) { return J(m.perimeter_px); }},
        {"long_axis_px", "Long axis", "px", 3, 1, false, "long_axis_mm", [](M m) { return J(m.long_axis_px); }},
        {"long_axis_endpoints", nullptr, "px", -1, 0, false, nullptr, [](M m) { return Pair(m.long_axis_endpoints); }},
        {"short_axis_px", "Short axis", "px", 3, 1, false, "short_axis_mm", [](M m) { return J(m.short_axis_px); }},
        {"short_axis_endpoints", nullptr, "px", -1, 0, false, nullptr,
         [](M m) { return Pair(m.short_axis_endpoints); }},
        {"width_px", "Width", "px", 0, 0, false, "width_mm", [](M m) { return J(m.width_px); }},
        {"width_endpoints", nullptr, "px", -1, 0, false, nullptr, [](M m) { return Pair(m.width_endpoints); }},
        {"depth_px", "Depth", "px", 0, 0, false, "depth_mm", [](M m) { return J(m.depth_px); }},
        {"depth_endpoints", nullptr, "px", -1, 0, false, nullptr, [](M m) { return Pair(m.depth_endpoints); }},
        {"depth_width_ratio", "Depth/width", "", 4, 2, false, nullptr, [](M m) { return J(m.depth_width_ratio); }},
        {"orientation_deg", "Long axis angle", "°", 2, 1, false, nullptr, [](M m) { return J(m.orientation_deg); }},
        {"circularity", "Circularity", "", 4, 2, false, nullptr, [](M m) { return J(m.circularity); }},
        {"solidity", "Solidity", "", 4, 2, false, nullptr, [](M m) { return J(m.solidity); }},
        {"area_mm2", nullptr, "mm²", 3, 1, true, nullptr, [](M m) { return J(m.mm->area_mm2); }},
        {"perimeter_mm", nullptr, "mm", 3, 1, true, nullptr, [](M m) { return J(m.mm->perimeter_mm); }},
        {"long_axis_mm", nullptr, "mm", 3, 1, true, nullptr, [](M m) { return J(m.mm->long_axis_mm); }},
        {"short_axis_mm", nullptr, "mm", 3, 1, true, nullptr, [](M m) { return J(m.mm->short_axis_mm); }},
        {"width_mm", nullptr, "mm", 3, 1, true, nullptr, [](M m) { return J(m.mm->width_mm); }},
        {"depth_mm", nullptr, "mm", 3, 1, true, nullptr, [](M m) { return J(m.mm->depth_mm); }},
    };
    return fields;
}

const MeasurementField& FindMeasurementField(const std::string& name) {
    for (const MeasurementField& f : MeasurementFields())
        if (name == f.name) return f;
    // A millimetreField that matches no row ends up here when MeasurementListing looks it up.
    throw std::out_of_range("no measurement field " + name);
}

nlohmann::ordered_json MeasurementsToJson(const Measurements& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const MeasurementField& f : MeasurementFields())
        if (!f.millimetres || m.mm) j[f.name] = f.value(m);
    return j;
}

nlohmann::ordered_json MeasurementListing() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MeasurementField& f : MeasurementFields()) {
        if (f.label == nullptr) continue;
        // Starts as JSON null and stays so for a field without a millimetre twin, such as
        // circularity.
        nlohmann::ordered_json mm;
        if (f.millimetreField != nullptr) {
            const MeasurementField& twin = FindMeasurementField(f.millimetreField);
            mm = {{"name", twin.name}, {"unit", twin.unit}, {"digits", twin.shownDecimals}};
        }
        list.push_back(
            {{"name", f.name}, {"label", f.label}, {"unit", f.unit}, {"digits", f.shownDecimals}, {"mm", mm}});
    }
    return list;
}

// The comma comes first so that the text can be appended to columns already written: prefix "a_"
// gives ",a_area_px,a_perimeter_px" and so on.
std::string MeasurementColumns(const std::string& prefix, MillimetreColumns mm) {
    std::string text;
    for (const MeasurementField& f : MeasurementFields())
        if (IsColumn(f, mm)) text += "," + prefix + f.name;
    return text;
}

std::string MeasurementValues(const Measurements* m, MillimetreColumns mm) {
    std::string text;
    for (const MeasurementField& f : MeasurementFields()) {
        if (!IsColumn(f, mm)) continue;
        // Written before the test for a missing value, so an absent figure leaves an empty cell
        // and later values keep their columns.
        text += ",";
        if (m == nullptr || (f.millimetres && !m->mm)) continue;
        char number[64];
        // Integer fields are converted to double too: an area of 1234 at 0 decimals prints "1234",
        // a circularity of 0.78539 at 4 prints "0.7854".
        std::snprintf(number, sizeof number, "%.*f", f.decimals, f.value(*m).get<double>());
        text += number;
    }
    return text;
}

}  // namespace lesion::host

#include "measurement_fields.hpp"

#include <cstdio>

namespace lesion::host {

namespace {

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
    static const std::vector<MeasurementField> fields = {
        {"area_px", 0, false, [](const Measurements& m) { return J(m.area_px); }},
        {"perimeter_px", 3, false, [](const Measurements& m) { return J(m.perimeter_px); }},
        {"long_axis_px", 3, false, [](const Measurements& m) { return J(m.long_axis_px); }},
        {"long_axis_endpoints", -1, false, [](const Measurements& m) { return Pair(m.long_axis_endpoints); }},
        {"short_axis_px", 3, false, [](const Measurements& m) { return J(m.short_axis_px); }},
        {"short_axis_endpoints", -1, false, [](const Measurements& m) { return Pair(m.short_axis_endpoints); }},
        {"depth_width_ratio", 4, false, [](const Measurements& m) { return J(m.depth_width_ratio); }},
        {"orientation_deg", 2, false, [](const Measurements& m) { return J(m.orientation_deg); }},
        {"circularity", 4, false, [](const Measurements& m) { return J(m.circularity); }},
        {"solidity", 4, false, [](const Measurements& m) { return J(m.solidity); }},
        {"area_mm2", 3, true, [](const Measurements& m) { return J(m.mm->area_mm2); }},
        {"perimeter_mm", 3, true, [](const Measurements& m) { return J(m.mm->perimeter_mm); }},
        {"long_axis_mm", 3, true, [](const Measurements& m) { return J(m.mm->long_axis_mm); }},
        {"short_axis_mm", 3, true, [](const Measurements& m) { return J(m.mm->short_axis_mm); }},
    };
    return fields;
}

nlohmann::ordered_json MeasurementsToJson(const Measurements& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const MeasurementField& f : MeasurementFields())
        if (!f.millimetres || m.mm) j[f.name] = f.value(m);
    return j;
}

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
        text += ",";
        if (m == nullptr || (f.millimetres && !m->mm)) continue;
        char number[64];
        std::snprintf(number, sizeof number, "%.*f", f.decimals, f.value(*m).get<double>());
        text += number;
    }
    return text;
}

}  // namespace lesion::host

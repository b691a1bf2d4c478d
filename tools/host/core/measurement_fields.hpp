// The one table of measurement fields: it gives the JSON keys of the outline
// document, the columns of the evaluation's table and their values, and the
// viewer's labels, units and digits (served to its page), so a new
// measurement is one member of Measurements, its computation and one row here.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measurements.hpp"

namespace lesion::host {

struct MeasurementField {
    const char* name;  // the JSON key and, with a prefix, the table's column
    // As the viewer lists it; nullptr: not listed on its own (the endpoints,
    // and the millimetre fields, listed beside their pixel field).
    const char* label;
    const char* unit;  // of the value as shown: "px", "mm", "mm²", "°", or "" for a ratio
    // Digits after the point in a table and a report; -1: not a table column
    // (the endpoints, which are pairs of points).
    int decimals;
    int shownDecimals;  // digits the viewer shows
    bool millimetres;   // present only when the measurements have a pixel spacing
    // The millimetre field shown beside this pixel one when present, or nullptr.
    const char* millimetreField;
    nlohmann::ordered_json (*value)(const Measurements& m);
};

// In document order: the pixel figures, then the millimetre ones.
const std::vector<MeasurementField>& MeasurementFields();

// The field named `name`; throws std::out_of_range for a name not in the table.
const MeasurementField& FindMeasurementField(const std::string& name);

// The fields under their names, the endpoints as [[x, y], [x, y]]; the
// millimetre fields only when `m.mm` holds them.
nlohmann::ordered_json MeasurementsToJson(const Measurements& m);

// What a page needs to list the measurements of a document: the listed
// fields in order, [{"name", "label", "unit", "digits", "mm": {"name",
// "unit", "digits"} or null}].
nlohmann::ordered_json MeasurementListing();

// Whether a table has the millimetre columns: the evaluation's compares
// pixels with the expert's masks and has none; the batch's, of calibrated
// archive images, has them (empty where an image has no spacing).
enum class MillimetreColumns { kLeftOut, kIncluded };

// The table columns (the pixel figures, and the millimetre ones when
// included), each name after `prefix` and a comma: ",area_px,perimeter_px,...".
std::string MeasurementColumns(const std::string& prefix, MillimetreColumns mm = MillimetreColumns::kLeftOut);

// The values of those columns, each after a comma, at the table's decimals;
// `m` absent (a method without an outline): the commas alone.
std::string MeasurementValues(const Measurements* m, MillimetreColumns mm = MillimetreColumns::kLeftOut);

}  // namespace lesion::host

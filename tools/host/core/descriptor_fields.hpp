// The one table of the lexicon descriptors: for each, the outline
// document's key, the evaluation's column, the viewer's label, the names of
// its values, the figure a value rests on and the rule with its cut-offs.
// The document, the evaluation's table, the viewer and the report all read
// the descriptors through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lesion_descriptors.hpp"

namespace lesion::host {

// The figure a descriptor's value rests on, as shown: "depth/width 1.183",
// "edge sharpness 6.214 grey levels/px". One digit more than its cut-off
// has, so that a figure on the wrong side of the cut-off never reads as
// equal to it.
struct DescriptorFigure {
    const char* name;
    double value;
    int digits;
    std::string after;  // a unit or a remark after the number, with its space or comma
    std::string Text() const;
};

struct DescriptorField {
    const char* key;                  // the document's key: "orientation", "shape", "margin"
    const char* column;               // the evaluation's column ("margin" names the rectangle's margin there)
    const char* label;                // as the viewer shows it
    std::vector<const char*> values;  // the value names, by the enumeration's order
    int suspicious;                   // the value counted as suspicious
    int (*value)(const LesionDescriptors& d);
    DescriptorFigure (*figure)(const LesionDescriptors& d);  // the figure the value rests on
    std::string (*rule)();  // the rule, with its cut-offs
};

// Orientation, shape, margin.
const std::vector<DescriptorField>& DescriptorFields();

// {"orientation": {"value", "figure", "figure_text", "rule"}, "shape": ...,
// "margin": ...}; null without descriptors. "figure" is the number the
// value was read from, "figure_text" it with its name as shown.
nlohmann::ordered_json DescriptorsToJson(const std::optional<LesionDescriptors>& d);

// What a page needs to list them: [{"key", "label"}], in order.
nlohmann::ordered_json DescriptorListing();

// The evaluation's columns: the values, then the figures they are read
// from (the depth/width is the measurements' column), each name after
// `prefix` and a comma.
std::string DescriptorColumns(const std::string& prefix);

// The values of those columns, each after a comma; `d` absent: the commas alone.
std::string DescriptorValues(const std::optional<LesionDescriptors>& d);

}  // namespace lesion::host

/*
 * Turns a lesion's descriptors into JSON and into table columns. One static table pairs each
 * descriptor's names with plain functions that read its value, its figure and its rule, and the
 * JSON, the listing and the column writers loop over it, so a new row reaches all of them.
 * Headings and values are written by two separate functions that walk the same two tables in the
 * same order; that shared order is what keeps each heading over its value.
 */
#include "descriptor_fields.hpp"

#include <cstdio>

namespace lesion::host {

namespace {

std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

DescriptorFigure OrientationFigure(const LesionDescriptors& d) {
    const double r = d.figures.depthWidthRatio;
    // Both ends count as borderline: a ratio equal to kNotParallelAbove is still called parallel,
    // because ReadDescriptors tests with a strict >.
    return {"depth/width", r, 3, r >= kBorderlineFrom && r <= kNotParallelAbove ? ", borderline" : ""};
}

DescriptorFigure ShapeFigure(const LesionDescriptors& d) {
    // The figure follows the test that decided the shape: solidity is tested first and alone makes
    // a lesion irregular, while round and oval are told apart by the axis ratio.
    if (d.shape == Shape::kIrregular) return {"smoothed solidity", d.figures.smoothedSolidity, 4, ""};
    return {"ellipse minor/major", d.figures.ellipseAxisRatio, 3, ""};
}

DescriptorFigure MarginFigure(const LesionDescriptors& d) {
    return {"edge sharpness", d.figures.edgeSharpness, 3, " grey levels/px"};
}

// Built from the constants ReadDescriptors compares with, so the text follows a changed cut-off;
// one given more decimals than are printed here would be shown rounded.
std::string OrientationRule() {
    return "not parallel when depth/width > " + Fixed(kNotParallelAbove, 2) + " (from " + Fixed(kBorderlineFrom, 2) +
           " to " + Fixed(kNotParallelAbove, 2) + " borderline, called parallel)";
}

std::string ShapeRule() {
    return "irregular when the smoothed outline's solidity < " + Fixed(kIrregularBelow, 3) +
           "; otherwise round when the equivalent ellipse's minor/major >= " + Fixed(kRoundFrom, 2) + ", else oval";
}

std::string MarginRule() {
    return "not circumscribed when the edge sharpness < " + Fixed(kNotCircumscribedBelow, 2) + " grey levels/px";
}

// The figures' columns: name, digits, value.
struct FigureColumn {
    const char* name;
    int decimals;
    double (*value)(const DescriptorFigures& f);
};
const FigureColumn kFigureColumns[] = {
    {"smoothed_solidity", 4, [](const DescriptorFigures& f) { return f.smoothedSolidity; }},
    {"ellipse_axis_ratio", 4, [](const DescriptorFigures& f) { return f.ellipseAxisRatio; }},
    {"edge_sharpness", 3, [](const DescriptorFigures& f) { return f.edgeSharpness; }},
};

}  // namespace

std::string DescriptorFigure::Text() const { return std::string(name) + " " + Fixed(value, digits) + after; }

const std::vector<DescriptorField>& DescriptorFields() {
    using D = const LesionDescriptors&;
    // Built once, on the first call. The casts index `values`, so reordering an enumeration
    // without its names would silently swap the words; at() in the readers only catches an index
    // past the end.
    static const std::vector<DescriptorField> fields = {
        {"orientation", "orientation", "Orientation", {"parallel", "not parallel"}, 1,
         [](D d) { return static_cast<int>(d.orientation); }, OrientationFigure, OrientationRule},
        {"shape", "shape", "Shape", {"oval", "round", "irregular"}, 2, [](D d) { return static_cast<int>(d.shape); },
         ShapeFigure, ShapeRule},
        {"margin", "lesion_margin", "Margin", {"circumscribed", "not circumscribed"}, 1,
         [](D d) { return static_cast<int>(d.margin); }, MarginFigure, MarginRule},
    };
    return fields;
}

nlohmann::ordered_json DescriptorsToJson(const std::optional<LesionDescriptors>& d) {
    if (!d) return nullptr;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const DescriptorField& f : DescriptorFields()) {
        const DescriptorFigure figure = f.figure(*d);
        // "figure" keeps the unrounded number and "figure_text" rounds it: 6.21449 is shown as
        // "edge sharpness 6.214 grey levels/px".
        j[f.key] = {{"value", f.values.at(static_cast<std::size_t>(f.value(*d)))},
                    {"figure", figure.value},
                    {"figure_text", figure.Text()},
                    {"rule", f.rule()}};
    }
    return j;
}

nlohmann::ordered_json DescriptorListing() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Pairs that start with a string make the JSON library build an object, so each element is an
    // object and not a nested array.
    for (const DescriptorField& f : DescriptorFields()) list.push_back({{"key", f.key}, {"label", f.label}});
    return list;
}

std::string DescriptorColumns(const std::string& prefix) {
    std::string text;
    for (const DescriptorField& f : DescriptorFields()) text += "," + prefix + f.column;
    for (const FigureColumn& c : kFigureColumns) text += "," + prefix + c.name;
    return text;
}

std::string DescriptorValues(const std::optional<LesionDescriptors>& d) {
    std::string text;
    // Without descriptors each column still gets its comma, six in all, so the later cells of the
    // row stay under their headings.
    for (const DescriptorField& f : DescriptorFields())
        text += "," + (d ? std::string(f.values.at(static_cast<std::size_t>(f.value(*d)))) : std::string());
    for (const FigureColumn& c : kFigureColumns) text += "," + (d ? Fixed(c.value(d->figures), c.decimals) : "");
    return text;
}

}  // namespace lesion::host

/*
 * Builds two text tables from the described runs, row by row as strings. Both first collect the
 * distinct margins, then handle one margin at a time: the agreement table counts pairs of values
 * and derives kappa from the counts, the separation table splits the runs by class and scores both
 * outline sources. Descriptors are reached through the shared field table, whose value numbers
 * double as positions in its list of value names.
 */
#include "descriptor_tables.hpp"

#include <cmath>
#include <cstdio>
#include <set>

#include "descriptor_fields.hpp"
#include "evaluation_stats.hpp"
#include "table_groups.hpp"

namespace lesion::cli {

namespace {

// An undefined value becomes "-", and one without a lower bound is printed alone: 0.8123 gives
// 0.812, with bounds 0.7 and 0.9 it gives 0.812 (0.700 to 0.900).
std::string Interval(double value, double lower, double upper) {
    if (std::isnan(value)) return "-";
    char text[64];
    if (std::isnan(lower))
        std::snprintf(text, sizeof text, "%.3f", value);
    else
        std::snprintf(text, sizeof text, "%.3f (%.3f to %.3f)", value, lower, upper);
    return text;
}

// The cell has no closing bar because the next one brings its own: margin 10 before "| name" reads
// "| 10% | name".
std::string MarginCell(bool byMargin, int margin) { return byMargin ? "| " + std::to_string(margin) + "% " : ""; }

// The ordered set drops repeats and fixes the increasing order in which both tables list the
// margins.
std::set<int> MarginsOf(const std::vector<DescribedRun>& runs) {
    std::set<int> margins;
    for (const DescribedRun& r : runs) margins.insert(r.margin);
    return margins;
}

// The cells of one outline source over the runs of one margin: for a
// descriptor (`field`), the share of each class with its suspicious value;
// for the count (`field` null), each class's mean count; then the ROC area.
std::vector<std::string> SeparationCells(const std::vector<const DescribedRun*>& runs, bool expert,
                                         const host::DescriptorField* field) {
    // Whatever is not malignant lands in benign, so the caller must pass runs of these two classes
    // only.
    std::vector<double> malignant, benign;
    for (const DescribedRun* r : runs) {
        const host::LesionDescriptors& d = expert ? r->expert : r->ours;
        // A descriptor scores 1 or 0, so the mean of its scores is the share: 1, 0, 0, 1 prints as
        // 50.0%.
        const double score = field ? (field->value(d) == field->suspicious ? 1.0 : 0.0) : host::SuspiciousCount(d);
        (r->caseClass == "malignant" ? malignant : benign).push_back(score);
    }
    const auto shown = [&](const std::vector<double>& scores) {
        char text[32];
        if (field)
            std::snprintf(text, sizeof text, "%.1f%%", 100.0 * host::Mean(scores));
        else
            std::snprintf(text, sizeof text, "mean %.2f", host::Mean(scores));
        return std::string(text);
    };
    const host::RocInterval roc = host::RocAreaWithInterval(malignant, benign);
    return {shown(benign), shown(malignant), Interval(roc.area, roc.lower, roc.upper)};
}

}  // namespace

std::string DescriptorAgreementTable(const std::vector<DescribedRun>& runs) {
    const std::set<int> margins = MarginsOf(runs);
    // The margin column is dropped only when -1 is the sole margin. The size test comes first, so
    // begin() is not dereferenced on an empty set.
    const bool byMargin = !(margins.size() == 1 && *margins.begin() == -1);
    std::string text;
    for (const host::DescriptorField& f : host::DescriptorFields()) {
        std::string head = std::string("| ") + f.column + ": ours \\ expert |";
        for (const char* v : f.values) head += std::string(" ") + v + " |";
        head += " kappa (95% interval) |";
        text += TableHead(byMargin, head);
        for (const int margin : margins) {
            // Square, since one field reads both outlines; its value must lie below
            // f.values.size() to be a valid index here.
            std::vector<std::vector<std::size_t>> confusion(f.values.size(), std::vector<std::size_t>(f.values.size()));
            for (const DescribedRun& r : runs)
                if (r.margin == margin)
                    ++confusion[static_cast<std::size_t>(f.value(r.ours))][static_cast<std::size_t>(f.value(r.expert))];
            const host::Kappa k = host::CohenKappa(confusion);
            for (std::size_t row = 0; row < f.values.size(); ++row) {
                text += MarginCell(byMargin, margin) + "| " + f.values[row] + " |";
                for (const std::size_t n : confusion[row]) text += " " + std::to_string(n) + " |";
                // Kappa describes the whole matrix, so it stands in the first row; the other rows
                // get an empty cell to keep the column count.
                text += " " + (row == 0 ? Interval(k.kappa, k.lower, k.upper) : std::string()) + " |\n";
            }
        }
        text += "\n";
    }
    return text;
}

std::string DescriptorSeparationTable(const std::vector<DescribedRun>& runs) {
    const std::set<int> margins = MarginsOf(runs);
    const bool byMargin = !(margins.size() == 1 && *margins.begin() == -1);
    std::string text = TableHead(byMargin,
                                 "| descriptor | benign | malignant | ours: benign with it | ours: malignant with it | "
                                 "ours: AUC (95% interval) | expert: benign with it | expert: malignant with it | "
                                 "expert: AUC (95% interval) |");
    bool any = false;
    for (const int margin : margins) {
        std::vector<const DescribedRun*> picked;
        std::size_t benign = 0, malignant = 0;
        for (const DescribedRun& r : runs) {
            if (r.margin != margin || (r.caseClass != "benign" && r.caseClass != "malignant")) continue;
            picked.push_back(&r);
            (r.caseClass == "malignant" ? malignant : benign) += 1;
        }
        // A comparison of the classes needs runs of both, so a margin with only one of them gets
        // no rows.
        if (benign == 0 || malignant == 0) continue;
        any = true;
        std::vector<const host::DescriptorField*> rows;
        for (const host::DescriptorField& f : host::DescriptorFields()) rows.push_back(&f);
        rows.push_back(nullptr);  // the count
        for (const host::DescriptorField* f : rows) {
            std::string name = f ? std::string(f->column) + ": " + f->values[static_cast<std::size_t>(f->suspicious)]
                                 : std::string("suspicious count (0-3)");
            text += MarginCell(byMargin, margin) + "| " + name + " | " + std::to_string(benign) + " | " +
                    std::to_string(malignant) + " |";
            // Ours comes before the expert, three cells each, which must match the six last
            // columns of the heading.
            for (const bool expert : {false, true})
                for (const std::string& cell : SeparationCells(picked, expert, f)) text += " " + cell + " |";
            text += "\n";
        }
    }
    // A heading without rows is discarded; RunEvaluate takes the empty string as the sign to print
    // nothing.
    return any ? text : std::string();
}

}  // namespace lesion::cli

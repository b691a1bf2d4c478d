/*
 * Builds the Markdown table that shows how well the review score and flag separate failed outlines
 * from good ones. ReviewTable picks the runs of each margin and class, and ReviewCells splits them
 * into failures and successes for the ROC area and the two flag rates.
 */
#include "review_table.hpp"

#include <cmath>
#include <cstdio>

#include "evaluation_stats.hpp"
#include "table_groups.hpp"

namespace lesion::cli {

namespace {

// 3 of 8 gives "37.5%"; an empty group gives "-" instead of a division by zero.
std::string Share(std::size_t part, std::size_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// " AUC | flagged | false alarms |" over `runs`.
std::string ReviewCells(const std::vector<const ReviewedRun*>& runs) {
    // Failures scored 0.9 and 0.4 against successes scored 0.5 and 0.1 win three of the four
    // pairs, an area of 0.750.
    std::vector<double> failures, successes;
    std::size_t caught = 0, alarms = 0;
    for (const ReviewedRun* r : runs) {
        (r->failed ? failures : successes).push_back(r->score);
        (r->failed ? caught : alarms) += r->flag ? 1 : 0;
    }
    const double area = host::RocArea(failures, successes);
    // The dash stays when RocArea returns NaN, which it does if either list is empty.
    char text[32] = "-";
    if (!std::isnan(area)) std::snprintf(text, sizeof text, "%.3f", area);
    return std::string(" ") + text + " | " + Share(caught, failures.size()) + " | " +
           Share(alarms, successes.size()) + " |";
}

}  // namespace

std::string ReviewTable(const std::vector<ReviewedRun>& runs) {
    const auto [margins, byMargin, groups] = GroupsOf(runs);
    // The margin rows, then (kAllMargins) every margin together.
    constexpr int kAllMargins = -2;
    // kAllMargins is -2 because -1 already stands for the manifest's rectangle. With a single
    // margin the extra row would only repeat it.
    std::vector<int> rows(margins.begin(), margins.end());
    if (byMargin && margins.size() > 1) rows.push_back(kAllMargins);

    std::string text = TableHead(byMargin,
                                 "| class | runs | failures | AUC | failures flagged | false alarms |");
    for (const int margin : rows)
        for (const std::string& group : groups) {
            std::vector<const ReviewedRun*> picked;
            std::size_t failures = 0;
            for (const ReviewedRun& r : runs) {
                if (margin != kAllMargins && r.margin != margin) continue;
                // A run without a class therefore counts in "all" alone.
                if (group != "all" && r.caseClass != group) continue;
                picked.push_back(&r);
                failures += r.failed ? 1 : 0;
            }
            // A class may have no run at this margin; it then gets no row.
            if (picked.empty()) continue;
            if (byMargin) text += margin == kAllMargins ? "| all " : "| " + std::to_string(margin) + "% ";
            text += "| " + group + " | " + std::to_string(picked.size()) + " | " + std::to_string(failures) +
                    " |" + ReviewCells(picked) + "\n";
        }
    return text;
}

}  // namespace lesion::cli

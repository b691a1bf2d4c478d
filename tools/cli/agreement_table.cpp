/*
 * Builds a Markdown table comparing methods with the expert, one row per margin, method and class
 * group that has runs. GroupsOf supplies the margins and groups, and the runs are scanned again
 * for each combination. Dice figures cover every matching run, while the axis differences come
 * from the sized ones alone.
 */
#include "agreement_table.hpp"

#include <algorithm>
#include <cstdio>

#include "evaluation_stats.hpp"
#include "table_groups.hpp"

namespace lesion::cli {

namespace {

std::string Limits(const host::Agreement& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.1f to %+.1f", a.lowerLimit, a.upperLimit);
    return text;
}

}  // namespace

std::string AgreementTable(const std::vector<ScoredRun>& runs) {
    std::vector<std::string> methods;
    // Keeps methods in order of first appearance, which sets their row order.
    for (const ScoredRun& r : runs)
        if (std::find(methods.begin(), methods.end(), r.method) == methods.end()) methods.push_back(r.method);
    const auto [margins, byMargin, groups] = GroupsOf(runs);

    std::string text = TableHead(byMargin,
                                 "| method | class | cases | Dice mean | Dice median | sized | long axis difference | "
                                 "long axis 95% limits | short axis difference | short axis 95% limits |");
    for (const int margin : margins)
        for (const std::string& method : methods)
            for (const std::string& group : groups) {
                std::vector<double> dice, longDiff, shortDiff;
                for (const ScoredRun& r : runs) {
                    if (r.margin != margin || r.method != method) continue;
                    // The group name all skips the class test, so a run can count there and under
                    // its own class.
                    if (group != "all" && r.caseClass != group) continue;
                    dice.push_back(r.dice);
                    if (!r.sized) continue;
                    // Method minus expert: 52 against 50 gives +2.0, an overestimate.
                    longDiff.push_back(r.longAxis - r.expertLongAxis);
                    shortDiff.push_back(r.shortAxis - r.expertShortAxis);
                }
                // Guarantees Mean and Median at least one value; the difference lists can still be
                // empty when no run was sized.
                if (dice.empty()) continue;
                const host::Agreement l = host::BlandAltman(longDiff), s = host::BlandAltman(shortDiff);
                char row[400];
                std::snprintf(row, sizeof row,
                              "| %s | %s | %zu | %.3f | %.3f | %zu | %+.1f | %s | %+.1f | %s |\n",
                              method.c_str(), group.c_str(), dice.size(), host::Mean(dice), host::Median(dice),
                              l.pairs, l.meanDifference, Limits(l).c_str(), s.meanDifference,
                              Limits(s).c_str());
                if (byMargin) text += "| " + std::to_string(margin) + "% ";
                text += row;
            }
    return text;
}

}  // namespace lesion::cli

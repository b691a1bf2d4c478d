// The rows of the evaluation's per-margin, per-class tables.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace lesion::cli {

struct TableGroups {
    std::set<int> margins;            // in increasing order; {-1}: the manifest's rectangles
    bool byMargin = false;            // any run has a margin
    std::vector<std::string> groups;  // "all", then the classes alphabetically when more than one
};

// Of runs with the members `margin` and `caseClass` (empty: counted only in
// "all").
template <typename Run>
TableGroups GroupsOf(const std::vector<Run>& runs) {
    TableGroups t;
    std::set<std::string> classes;
    for (const Run& r : runs) {
        t.margins.insert(r.margin);
        if (!r.caseClass.empty()) classes.insert(r.caseClass);
    }
    t.byMargin = !(t.margins.size() == 1 && *t.margins.begin() == -1);
    t.groups = {"all"};
    if (classes.size() > 1) t.groups.insert(t.groups.end(), classes.begin(), classes.end());
    return t;
}

// The Markdown head of such a table: "| margin " first when `byMargin`,
// then `head` ("| a | b |") and the rule beneath both.
inline std::string TableHead(bool byMargin, const std::string& head) {
    std::string text = (byMargin ? "| margin " : "") + head + "\n" + (byMargin ? "|---" : "");
    for (const char c : head.substr(0, head.size() - 1))
        if (c == '|') text += "|---";
    return text + "|\n";
}

}  // namespace lesion::cli

// The evaluation's table of the review flag: per rectangle margin and class,
// how well the review score tells failed outlines (Dice below 0.7) from good
// ones.
#pragma once

#include <string>
#include <vector>

namespace lesion::cli {

// One reviewed outline (or missing outline, scored and flagged as such).
struct ReviewedRun {
    std::string caseClass;  // empty: counted only in "all"
    int margin = -1;        // percent; -1: the manifest's rectangle
    bool failed = false;    // Dice below 0.7
    double score = 0.0;
    bool flag = false;
};

// A Markdown table: one row per margin (in increasing order, then "all" over
// every margin, when any run has one) and class ("all" first, then the
// classes in alphabetical order, when there is more than one): the score's
// ROC area (failure against success), the share of failures flagged
// and the share of successes flagged (false alarms); "-" where a group has
// no failure or no success.
std::string ReviewTable(const std::vector<ReviewedRun>& runs);

}  // namespace lesion::cli

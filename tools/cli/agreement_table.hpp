// The evaluation's table for a clinician: per method and class (and per
// rectangle margin), Dice and how well the two diameters agree with the
// expert's, as Bland-Altman mean difference and 95 % limits in pixels.
#pragma once

#include <string>
#include <vector>

namespace lesion::cli {

// One method's result on one case (at one margin).
struct ScoredRun {
    std::string method;     // as printed: "lesion-contour", "GrabCut"
    std::string caseClass;  // empty: counted only in "all"
    int margin = -1;        // percent; -1: the manifest's rectangle
    double dice = 0.0;
    // The method's and the expert's diameters; `sized` when both outlined a
    // region, the cases the size agreement is over.
    bool sized = false;
    double longAxis = 0.0, shortAxis = 0.0;
    double expertLongAxis = 0.0, expertShortAxis = 0.0;
};

// A Markdown table: one row per margin (in increasing order, when any run
// has one), method (in order of first appearance) and class ("all" first,
// then the classes in alphabetical order, when there is more than one).
std::string AgreementTable(const std::vector<ScoredRun>& runs);

}  // namespace lesion::cli

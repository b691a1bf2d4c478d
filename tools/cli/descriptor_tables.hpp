// The evaluation's tables of the lexicon descriptors: per rectangle margin,
// how well the descriptors of our outline agree with those of the expert's
// mask, and how well each, and the count of suspicious ones, tells
// malignant from benign lesions, on our outlines and on the expert's masks
// side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lesion_descriptors.hpp"

namespace lesion::cli {

// One run whose outline and expert mask were both described.
struct DescribedRun {
    std::string caseClass;
    int margin = -1;  // percent; -1: the manifest's rectangle
    host::LesionDescriptors ours, expert;
};

// Per margin (in increasing order) and descriptor, the confusion table of
// our outline's value (rows) against the expert mask's (columns) and Cohen's
// kappa with its 95 % interval ("-" where it is undefined).
std::string DescriptorAgreementTable(const std::vector<DescribedRun>& runs);

// Per margin: for each descriptor, the share of benign and of malignant
// lesions with its suspicious value and the ROC area (malignant against
// benign, DeLong's 95 % interval); for the count of suspicious descriptors
// (0 to 3), the mean count per class and its ROC area. Our outline and the
// expert mask side by side. Only the classes "benign" and "malignant" are
// counted; empty when either has no run.
std::string DescriptorSeparationTable(const std::vector<DescribedRun>& runs);

}  // namespace lesion::cli

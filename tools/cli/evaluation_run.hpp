// Running the library on the cases of an evaluation and scoring each
// outline against its expert mask.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "grabcut_method.hpp"
#include "lesion_descriptors.hpp"
#include "manifest.hpp"
#include "measurements.hpp"
#include "review_score.hpp"

namespace lesion::cli {

enum class Outcome { kOutlined, kNoOutline, kBadInput };

struct CaseResult {
    Outcome outcome = Outcome::kBadInput;
    std::string reason;  // for the two failures
    int points = 0;
    double dice = 0.0;
    double iou = 0.0;
    double milliseconds = 0.0;
    std::vector<cv::Point> outline;
    host::Measurements ours;    // of the outline; zeros without one
    host::Measurements expert;  // of the expert mask's largest region
    // The lexicon descriptors of the outline and of the expert's region.
    std::optional<host::LesionDescriptors> ourDescriptors, expertDescriptors;
    // Of the outline (or of no outline), full and fast, for the review table.
    host::Review review;
};

// Runs every case on `jobs` threads, in the cases' order; a case that
// cannot be run is a result with its reason, never an exception. Shows
// progress on stderr when it is a terminal.
std::vector<CaseResult> RunAll(const std::vector<ManifestCase>& cases, int jobs);

// The library's results as MethodScore, to be tabled beside another method's.
std::vector<MethodScore> LibraryScores(const std::vector<CaseResult>& results);

}  // namespace lesion::cli

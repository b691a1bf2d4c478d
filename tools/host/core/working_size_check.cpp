/*
 * Decides whether a rectangle's working image has a size the library takes, and words the refusal
 * if not. CheckWorkingSize gets the scaled size from the library and turns it into a verdict;
 * WorkingSizeRefusal expects that result together with the same rectangle size, and gives an empty
 * string for a size that is taken.
 */
#include "working_size_check.hpp"

#include <exception>
#include <limits>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion::host {

namespace {

// 262144 -> "262,144", as the messages write counts.
std::string Grouped(std::int64_t n) {
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for 262144 at i = 3. The i
        // > 0 test prevents a leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace

std::int64_t MaxWorkingPixels() { return lesion::kMaxWorkingPixels; }

int MinWorkingRows() { return lesion::kMinWorkingRows; }

WorkingSizeCheck CheckWorkingSize(cv::Size roiSize) {
    WorkingSizeCheck check;
    // Leaves before the library is asked, so `check` keeps its default values.
    if (roiSize.width <= 0 || roiSize.height <= 0) return check;
    try {
        const cv::Size working = lesion::WorkingSize(roiSize.width, roiSize.height);
        check.width = working.width;
        check.height = working.height;
    } catch (const std::exception&) {
        // The library refuses a scaled height that does not fit an int.
        check.width = lesion::kWorkingWidth;
        // The largest int stands in for the height that could not be computed, so the pixel count
        // below becomes huge instead of staying at its default.
        check.height = std::numeric_limits<int>::max();
    }
    // Widened to 64 bits before multiplying, since the product with such a height would overflow
    // an int. Size is tested before flatness, so an image failing both is reported as too large.
    if (std::int64_t{check.width} * check.height > MaxWorkingPixels())
        check.verdict = WorkingSizeVerdict::kTooLarge;
    else if (check.height < lesion::kMinWorkingRows)
        check.verdict = WorkingSizeVerdict::kTooFlat;
    else
        check.verdict = WorkingSizeVerdict::kTaken;
    return check;
}

std::string WorkingSizeRefusal(cv::Size roiSize, const WorkingSizeCheck& check) {
    const std::string rect = "rectangle " + std::to_string(roiSize.width) + " x " + std::to_string(roiSize.height);
    const std::string working = std::to_string(check.width) + " x " + std::to_string(check.height);
    switch (check.verdict) {
        case WorkingSizeVerdict::kTaken: return "";
        case WorkingSizeVerdict::kEmpty: return rect + " is empty: width and height must be positive";
        case WorkingSizeVerdict::kTooLarge:
            return rect + " is too large for the library: its working image would be " + working + " = " +
                   Grouped(std::int64_t{check.width} * check.height) + " pixels, over the limit of " +
                   Grouped(MaxWorkingPixels());
        case WorkingSizeVerdict::kTooFlat:
            return rect + " is too flat for the library: its working image would be " + working + ", under " +
                   std::to_string(lesion::kMinWorkingRows) + " rows";
    }
    // Reached only by a verdict outside the cases above.
    return "";
}

}  // namespace lesion::host

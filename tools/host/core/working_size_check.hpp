// Whether the library takes a rectangle, decided before the call as the
// library decides it (its own working-size rule and work limit), so that a
// refusal can say why instead of "returned 0".
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace lesion::host {

enum class WorkingSizeVerdict { kTaken, kEmpty, kTooLarge, kTooFlat };

struct WorkingSizeCheck {
    WorkingSizeVerdict verdict = WorkingSizeVerdict::kEmpty;
    int width = 0;   // working columns
    int height = 0;  // working rows; INT32_MAX when the scaled height does not fit an int
};

// The work limit and the fewest working rows the library segments.
std::int64_t MaxWorkingPixels();
int MinWorkingRows();

// The working image of a rectangle of `roiSize` and the library's verdict on it.
WorkingSizeCheck CheckWorkingSize(cv::Size roiSize);

// The reason of a refusal, naming the rectangle and its working image:
// "rectangle 1 x 4000 is too large for the library: its working image would
// be 102 x 408000 = 41,616,000 pixels, over the limit of 262,144". Empty for
// kTaken.
std::string WorkingSizeRefusal(cv::Size roiSize, const WorkingSizeCheck& check);

}  // namespace lesion::host

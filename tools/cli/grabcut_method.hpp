// `lesion-contour evaluate --method grabcut`: OpenCV's GrabCut on the same
// rectangles as the library, scored against the same expert masks, so that
// one run shows Dice, IoU and milliseconds of both methods side by side.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "evaluation_plan.hpp"
#include "manifest.hpp"
#include "measurements.hpp"

namespace lesion::cli {

// One method's result on one case. `scored` is false for a case that could
// not be run at all (bad input); a method that ran and found nothing is
// scored 0 / 0, as a host would get nothing, and counted as `empty`.
struct MethodScore {
    bool scored = false;
    bool empty = false;  // ran, but outlined no pixel (library: result 0)
    double dice = 0.0;
    double iou = 0.0;
    double milliseconds = 0.0;
    host::Measurements measurements;  // of the largest region outlined
};

// GrabCut of `image` (8-bit, 1, 3 or 4 channels; made 3-channel BGR first)
// initialised with `roi` (cv::GC_INIT_WITH_RECT) and run for 5 iterations.
// Returns the foreground (definite and probable) as a 0/255 CV_8UC1 mask
// of the image's size; `milliseconds` times the conversion and GrabCut. The
// calling thread's cv::theRNG() is reset to its default seed first, so the
// result does not depend on what ran on the thread before.
cv::Mat SegmentWithGrabCut(const cv::Mat& image, cv::Rect roi, double& milliseconds);

// Runs GrabCut on `jobs` threads on every run the library could make
// (`library`: its result per run, in the order of `runs`), a case's runs on
// one image decoded once, and returns GrabCut's results in the same order.
// A GrabCut that throws (for example a rectangle that leaves no background)
// scores 0 / 0.
std::vector<MethodScore> RunGrabCut(const std::vector<EvaluationRun>& runs,
                                    const std::vector<MethodScore>& library, int jobs);

// The side-by-side table of the two methods over the cases both could run.
std::string SideBySideTable(const std::vector<MethodScore>& library,
                            const std::vector<MethodScore>& grabCut);

}  // namespace lesion::cli

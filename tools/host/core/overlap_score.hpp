// Overlap of an outline with an expert mask: Dice and IoU.
//
// Self-contained (OpenCV core and imgproc only) so that other tools and test
// suites can score outlines the same way the command-line tool does.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

struct OverlapScore {
    double dice = 0.0;  // 2 |A and B| / (|A| + |B|)
    double iou = 0.0;   // |A and B| / |A or B|
};

// The region an outline encloses, as a 0/255 CV_8UC1 mask of `size`: the
// outline drawn filled (cv::drawContours, FILLED, LINE_8), boundary included.
// An empty outline gives an all-zero mask; points outside `size` are clipped.
cv::Mat FillOutline(const std::vector<cv::Point>& outline, cv::Size size);

// Scores the filled `outline` against `expertMask` (CV_8UC1; a pixel is
// expert foreground when it is above 127). Both regions empty counts as full
// agreement (1, 1); exactly one empty gives (0, 0).
OverlapScore ScoreOutline(const std::vector<cv::Point>& outline, const cv::Mat& expertMask);

// The same on two masks already filled: `ours` non-zero is foreground,
// `expertMask` above 127 is foreground. The sizes must agree.
OverlapScore ScoreMasks(const cv::Mat& ours, const cv::Mat& expertMask);

}  // namespace lesion::host

// The review on an overlay: a flagged outline is drawn dashed (white gaps
// in it) and the reasons are written beside the rectangle.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "review_score.hpp"

namespace lesion::host {

// On `overlay` (8-bit BGR, the image's size, the outline already drawn on
// it `thickness` pixels wide): nothing unless `review` is flagged; then
// white gaps every few points along `outline` and, above the rectangle (or
// inside its top when there is no room), "review: REASONS (score S)" in
// white on black.
void DrawReview(cv::Mat& overlay, cv::Rect roi, const std::vector<cv::Point>& outline, const Review& review,
                int thickness);

}  // namespace lesion::host

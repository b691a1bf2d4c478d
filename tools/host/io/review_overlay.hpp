// The review on an overlay: a flagged outline is drawn dashed (white gaps
// in it) and the reasons and score are written near the rectangle, wrapped
// within the image and kept off the outline and the diameters' labels.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "outline_document.hpp"
#include "review_score.hpp"

namespace lesion::host {

// On `overlay` (8-bit BGR, the image's size, the outline already drawn on
// it `thickness` pixels wide): nothing unless `review` is flagged; then
// white gaps every few points along `outline`.
void DrawReviewDashes(cv::Mat& overlay, const std::vector<cv::Point>& outline, const Review& review, int thickness);

// On the same overlay: nothing unless `review` is flagged; then the label
// "review: REASONS (score S)" in white on black, wrapped within the image.
// The label goes beside the rectangle, in the first of the bands above,
// below, left and right of it that holds it wrapped to the band's width,
// where it covers no outline point and none of `keepClear` (the diameters'
// labels); else across the image's top or bottom; where every place covers
// something, to the one that covers the fewest. Returns the label's box
// (empty when nothing is written).
cv::Rect DrawReviewLabel(cv::Mat& overlay, cv::Rect roi, const std::vector<cv::Point>& outline, const Review& review,
                         int thickness, const std::vector<cv::Rect>& keepClear = {});

// The overlay of a document on its image, as `segment --overlay` and the
// viewer draw it: rectangle and outline, both diameters with their labels,
// and the review's mark when the document's review flags the outline.
cv::Mat DrawDocumentOverlay(const cv::Mat& image, const OutlineDocument& doc);

}  // namespace lesion::host

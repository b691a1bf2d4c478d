// `evaluate --margins`: rectangles drawn from the expert's own mask, as
// tight or as loose as a clinician might draw them, in place of the
// manifest's.
#pragma once

#include <opencv2/core.hpp>

namespace lesion::cli {

// The bounding box of the mask's foreground (pixels above 127); an empty
// rectangle when there is none.
cv::Rect ExpertBox(const cv::Mat& expertMask);

// `box` widened by `marginPercent` % of its width on the left and on the
// right and of its height above and below (rounded to whole pixels, halves
// away from zero), then clipped to an image of `imageSize`.
cv::Rect WidenedRectangle(cv::Rect box, int marginPercent, cv::Size imageSize);

}  // namespace lesion::cli

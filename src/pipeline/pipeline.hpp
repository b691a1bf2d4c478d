// The segmentation pipeline on the grey rectangle (src/api cuts it out of the
// image and makes it grey): working size, median, the three stages, scale
// back, binarise, outline.
#pragma once

#include <opencv2/core.hpp>

#include "common/method_constants.hpp"
#include "maskops/maskops.hpp"

namespace lesion {

// Size of the working image for a rectangle of `roiWidth` x `roiHeight`:
// unchanged inside the width band 60..139, else 102 columns with the height
// scaled in single precision (ties to even). The height may come out 0. The
// work limit, kMaxWorkingPixels, is in common/method_constants.hpp.
cv::Size WorkingSize(int roiWidth, int roiHeight);

// The working image of the grey rectangle (8-bit, one channel; a view of a
// larger image is fine): the rectangle at working size (bilinear when
// scaled, a copy otherwise), 3 x 3 median-filtered.
cv::Mat PrepareWorkingImage(const cv::Mat& greyRectangle);

// Outline of the lesion in the grey rectangle (8-bit, one channel), in the
// rectangle's coordinates.
Contour SegmentLesion(const cv::Mat& greyRectangle);

// The working-size result mask at the rectangle's size (Lanczos, when the
// sizes differ) and binarised: 255 above 50, 0 elsewhere.
cv::Mat ScaleBackAndBinarise(const cv::Mat& mask, cv::Size roiSize);

// Outline of the mask's region of greatest outline area; the single point
// (0, 0) when the mask has no region.
Contour ExtractOutputContour(const cv::Mat& mask);

}  // namespace lesion

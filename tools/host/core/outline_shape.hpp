// The shape figures of an outline that its descriptors are read from: how
// convex it is once the pixel staircase and speckle-sized notches are
// smoothed away, and how elongated the region is.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

// Points of the box average along the outline: kOutlineSmoothingWidth
// consecutive points (fewer on a short outline: the largest odd count up
// to half the points), three passes, the outline closed. Integer sums
// divided once, so every platform gives the same bits.
inline constexpr int kOutlineSmoothingWidth = 17;
std::vector<cv::Point2d> SmoothedOutline(const std::vector<cv::Point>& outline);

// The polygon `smoothed`'s area over its convex hull's, in [0, 1]; 0 when
// the hull has no area.
double SmoothedSolidity(const std::vector<cv::Point2d>& smoothed);

// Minor over major axis of the ellipse with the second moments of the
// non-zero pixels of `region` (CV_8UC1), in [0, 1]; 0 without pixels.
double EllipseAxisRatio(const cv::Mat& region);

}  // namespace lesion::host

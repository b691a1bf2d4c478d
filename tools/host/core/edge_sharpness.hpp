// The margin's figure from the pixels: how steeply the grey level changes
// across the outline. A circumscribed mass has an abrupt interface all round;
// an indistinct, angular, microlobulated or spiculated one blurs it. The
// level set's smooth outline hides small lobulations and spicules, so the
// figure is read from the image along the outline, not from its shape.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

// The grey levels (8-bit, the image turned grey as the review turns it) are
// smoothed with a Gaussian of kEdgeSigma pixels against speckle. At each
// outline point a profile runs across the outline along its normal (the
// normal of the smoothed outline), kEdgeReachShare of the outline's
// equivalent radius inwards and outwards (kMinEdgeReach pixels at least),
// sampled every pixel by bilinear interpolation; the point's edge is the
// steepest change between two neighbouring samples in the direction the grey
// levels change across the whole outline (a rise outwards for a lesion
// darker than its surroundings, a fall for a brighter one). The sharpness is
// the median of the points' edges, in grey levels per pixel.
inline constexpr double kEdgeSigma = 2.0;
inline constexpr double kEdgeReachShare = 0.1;
inline constexpr int kMinEdgeReach = 2;

// `image`: CV_8U, 1, 3 or 4 channels (blue, green, red order); `outline`
// in image coordinates, in order, as the library returns it; `smoothed` its
// SmoothedOutline; `area` the pixels of the filled outline. 0 for an
// outline of fewer than 3 points or no area.
double EdgeSharpness(const cv::Mat& image, const std::vector<cv::Point>& outline,
                     const std::vector<cv::Point2d>& smoothed, int area);

}  // namespace lesion::host

// Initial lesion mask: inverted intensity weighted by a centred Gaussian
// prior, thresholded by Otsu's method and closed. Computed in single precision.
#pragma once

#include <opencv2/core.hpp>

namespace lesion {

// out = image / max(image), CV_32FC1. No minimum is subtracted; a zero
// maximum yields NaN (0/0). The caller's matrix is never written.
void NormalizeByMax(cv::Mat image, cv::Mat& out);

// The float nearest to e^x for every float x (NaN for NaN), the same bits
// on every processor and C runtime.
float CorrectlyRoundedExpf(float x);

// Bivariate normal density over the image's grid (only its size is used),
// centred on `centre`, with standard deviations spanX/2 and spanY/2. CV_32FC1.
cv::Mat GaussianPriorMap(cv::Mat image, const cv::Point& centre, int spanX, int spanY);

// Centre and spans of the prior for a working image of `cols` x `rows`.
struct PriorGeometry {
    cv::Point centre;
    int spanX;
    int spanY;
};
PriorGeometry PriorGeometryForSize(int cols, int rows);

// Returns the prior-weighted intensity map (CV_8UC1, dark pixels near the
// middle highest) and writes the closed Otsu mask (0/255) to `initialMask`.
// A uniform working image gives an all-zero map and mask.
cv::Mat EstimateInitialMask(cv::Mat workingImage, cv::Mat& initialMask);

}  // namespace lesion

// Initial lesion mask: inverted intensity weighted by a centred Gaussian
// prior, thresholded by Otsu's method and closed. Computed in single precision.
#pragma once

#include <opencv2/core.hpp>

namespace lesion {

// image / max(image), CV_32FC1 of the image's size. No minimum is
// subtracted; a zero maximum yields NaN (0/0).
cv::Mat NormalizeByMax(const cv::Mat& image);

// The float nearest to e^x for every float x (NaN for NaN), the same bits
// on every processor and C runtime.
float CorrectlyRoundedExpf(float x);

// Bivariate normal density over a grid of `size`, centred on `centre`, with
// standard deviations spanX/2 and spanY/2. CV_32FC1.
cv::Mat GaussianPriorMap(cv::Size size, const cv::Point& centre, int spanX, int spanY);

// Centre and spans of the prior for a working image of `cols` x `rows`.
struct PriorGeometry {
    cv::Point centre;
    int spanX;
    int spanY;
};
PriorGeometry PriorGeometryForSize(int cols, int rows);

// The two results of the initial estimate, both CV_8UC1 of the working
// image's size.
struct InitialEstimate {
    cv::Mat priorMap;  // prior-weighted intensity: dark pixels near the middle highest
    cv::Mat mask;      // Otsu's threshold of the map, closed: 0 and 255
};

// The initial estimate of the 8-bit working image. A uniform working image
// gives an all-zero map and mask.
InitialEstimate EstimateInitialMask(const cv::Mat& workingImage);

}  // namespace lesion

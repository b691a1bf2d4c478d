#include "maskops/maskops.hpp"

namespace lesion {

// Input: CV_8UC1 mask, any non-zero pixel is foreground. Output: CV_8UC1 of
// the input's size, 255 inside the outer outline of greatest polygon area
// (first in the finder's order on ties, also when every area is 0), 0 else.
// Anything lying in a hole of the kept region becomes part of it.
void KeepLargestRegion(const cv::Mat& mask, cv::Mat& out) {
    // Outlines first: `out` may share its pixels with `mask`.
    const ContourList contours = FindExternalContours(mask);
    out = cv::Mat::zeros(mask.rows, mask.cols, CV_8UC1);
    if (contours.empty()) return;
    DrawFilledContour(out, contours[LargestAreaContour(contours)]);
}

}  // namespace lesion

#include "pipeline/pipeline.hpp"

namespace lesion {

Contour ExtractOutputContour(const cv::Mat& mask) {
    const ContourList contours = FindExternalContours(mask);
    // Every successful request returns at least one point.
    if (contours.empty()) return Contour{cv::Point(0, 0)};
    return contours[LargestAreaContour(contours)];
}

}  // namespace lesion

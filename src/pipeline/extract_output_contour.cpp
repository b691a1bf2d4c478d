#include "pipeline/pipeline.hpp"

namespace lesion {

void ExtractOutputContour(cv::Mat mask, Contour& out) {
    const ContourList contours = FindExternalContours(mask);
    if (contours.empty()) {
        // Every successful request returns at least one point.
        out.emplace_back(0, 0);
        return;
    }
    out = contours.size() == 1 ? contours[0] : contours[LargestAreaContour(contours)];
}

}  // namespace lesion

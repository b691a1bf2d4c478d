#include <climits>
#include <map>

#include <opencv2/imgproc.hpp>

#include "maskops/maskops.hpp"

namespace lesion {

// Input: CV_8UC1 mask, any non-zero pixel is foreground (the finder rejects
// other types). Output: one outline per outer region, every boundary pixel.
ContourList FindExternalContours(const cv::Mat& mask) {
    ContourList contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    return contours;
}

// Filled with 255 through the outline, so the region comes out without holes.
void DrawFilledContour(cv::Mat& mask, const Contour& contour) {
    const ContourList single{contour};
    cv::drawContours(mask, single, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(),
                     INT_MAX, cv::Point(0, 0));
}

// Ranks by polygon area through the boundary pixels' centres (a single pixel
// or a one-pixel-wide line has area 0). Keys of the ranking are unique, so an
// area equal to an earlier one is dropped and the earlier outline keeps it.
std::size_t LargestAreaContour(const ContourList& contours) {
    CV_Assert(!contours.empty());
    std::map<double, std::size_t> byArea;
    for (std::size_t i = 0; i < contours.size(); ++i)
        byArea.emplace(cv::contourArea(contours[i], false), i);
    return byArea.rbegin()->second;
}

}  // namespace lesion

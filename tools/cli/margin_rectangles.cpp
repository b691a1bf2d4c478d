/*
 * Finds the box around an expert mask's foreground and loosens it by a percentage of its own size,
 * keeping the result inside the image.
 */
#include "margin_rectangles.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace lesion::cli {

cv::Rect ExpertBox(const cv::Mat& expertMask) {
    CV_Assert(expertMask.type() == CV_8UC1);
    std::vector<cv::Point> foreground;
    cv::findNonZero(expertMask > 127, foreground);
    return foreground.empty() ? cv::Rect() : cv::boundingRect(foreground);
}

cv::Rect WidenedRectangle(cv::Rect box, int marginPercent, cv::Size imageSize) {
    const auto widen = [&](int side) {
        return static_cast<int>(std::lround(static_cast<double>(side) * marginPercent / 100.0));
    };
    // At 10 percent, a 45 x 30 box grows by lround(4.5) = 5 columns and 3 rows per side.
    const int dx = widen(box.width), dy = widen(box.height);
    const cv::Rect widened(box.x - dx, box.y - dy, box.width + 2 * dx, box.height + 2 * dy);
    return widened & cv::Rect(cv::Point(0, 0), imageSize);
}

}  // namespace lesion::cli

// The overlay's callipers: the width along its row, the depth along its
// column, each with a tick across both ends, white beside the diameters.
#include <vector>

#include <gtest/gtest.h>

#include "drawing.hpp"
#include "measurements.hpp"

namespace lesion::host {
namespace {

TEST(Drawing, CallipersAlongTheRowAndTheColumn) {
    const cv::Size size(400, 300);
    const Measurements m = MeasureOutline({{100, 80}, {300, 80}, {300, 200}, {100, 200}}, size);
    cv::Mat overlay = cv::Mat::zeros(size, CV_8UC3);
    DrawDiameters(overlay, m);
    const auto white = [&](cv::Point p) { return overlay.at<cv::Vec3b>(p) == cv::Vec3b(255, 255, 255); };
    const cv::Point left = m.width_endpoints[0], right = m.width_endpoints[1];
    const cv::Point top = m.depth_endpoints[0], bottom = m.depth_endpoints[1];
    ASSERT_EQ(left, cv::Point(100, 140));
    ASSERT_EQ(bottom, cv::Point(200, 200));
    for (const cv::Point p : {left, right, (3 * left + right) / 4, (left + 3 * right) / 4, top, bottom,
                              (3 * top + bottom) / 4})
        EXPECT_TRUE(white(p)) << p;
    // The ticks: across the width's ends vertically, across the depth's horizontally.
    EXPECT_TRUE(white(left + cv::Point(0, 4)));
    EXPECT_TRUE(white(right - cv::Point(0, 4)));
    EXPECT_TRUE(white(top + cv::Point(4, 0)));
    EXPECT_TRUE(white(bottom - cv::Point(4, 0)));
    EXPECT_FALSE(white(left + cv::Point(4, 4)));  // a tick, not a box
    // The long axis (the box's diagonal) keeps its own colour.
    EXPECT_EQ(overlay.at<cv::Vec3b>((3 * m.long_axis_endpoints[0] + m.long_axis_endpoints[1]) / 4),
              cv::Vec3b(255, 255, 0));
}

}  // namespace
}  // namespace lesion::host

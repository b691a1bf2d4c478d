#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pipeline/pipeline.hpp"

namespace lesion {
namespace {

// Bytes strictly above 50 are foreground: 50 itself is not.
TEST(ScaleBackAndBinarise, BytesAbove50BecomeForeground) {
    struct Case {
        uchar in, out;
    };
    const Case cases[] = {{0, 0}, {49, 0}, {50, 0}, {51, 255}, {128, 255}, {255, 255}};
    for (const Case& c : cases) {
        const cv::Mat mask = ScaleBackAndBinarise(cv::Mat(3, 4, CV_8UC1, cv::Scalar(c.in)), {4, 3});
        EXPECT_EQ(cv::countNonZero(mask != c.out), 0) << int(c.in);
    }
}

// Scaled back to the rectangle and binarised: a block of 255 in a 10 x 10
// mask covers the same share of a 40 x 30 rectangle, up to the edge the
// interpolation blurs, and only 0 and 255 come out.
TEST(ScaleBackAndBinarise, ScalesToTheRectangleThenBinarises) {
    cv::Mat working = cv::Mat::zeros(10, 10, CV_8UC1);
    working(cv::Rect(2, 3, 5, 4)).setTo(255);
    const cv::Mat mask = ScaleBackAndBinarise(working, {40, 30});
    ASSERT_EQ(mask.size(), cv::Size(40, 30));
    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(10, 10, 18, 10))), 18 * 10);  // inside the block
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 0, 40, 8))), 0);             // above it
}

}  // namespace
}  // namespace lesion

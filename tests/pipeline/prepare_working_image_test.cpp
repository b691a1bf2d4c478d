#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// The median's aperture is 3: a bright 3 x 3 block keeps its centre and the
// middles of its sides (six or nine bright pixels of nine around them) and
// loses its corners (four of nine); a 5 x 5 median would remove it all.
TEST(PrepareWorkingImage, MedianApertureIsThree) {
    cv::Mat grey(70, 90, CV_8UC1, cv::Scalar(20));
    grey(cv::Rect(40, 30, 3, 3)).setTo(200);
    const cv::Rect roi(5, 5, 80, 60);  // inside the band: not scaled
    const cv::Mat working = PrepareWorkingImage(grey(roi));
    ASSERT_EQ(working.size(), roi.size());
    cv::Mat expected(roi.size(), CV_8UC1, cv::Scalar(20));
    for (const cv::Point p : {cv::Point(36, 26), cv::Point(35, 26), cv::Point(37, 26),
                              cv::Point(36, 25), cv::Point(36, 27)})
        expected.at<uchar>(p) = 200;
    EXPECT_TRUE(test::SameMat(working, expected));
}

// A rectangle 51 columns wide is scaled to 102 by bilinear interpolation
// (exactly 2: destination column x samples source column x / 2 - 1/4), so a
// step from 0 to 200 between columns 24 and 25 becomes 0 ... 0, 50, 150,
// 200 ... 200 at columns 49 and 50; every row the same, which the median
// keeps. Nearest, area and cubic interpolation give other bytes.
TEST(PrepareWorkingImage, ScalesBilinearly) {
    cv::Mat grey(60, 70, CV_8UC1, cv::Scalar(0));
    const cv::Rect roi(10, 8, 51, 40);
    grey(cv::Rect(roi.x + 25, 0, 70 - roi.x - 25, 60)).setTo(200);
    const cv::Mat working = PrepareWorkingImage(grey(roi));
    ASSERT_EQ(working.size(), cv::Size(102, 80));
    cv::Mat expected(80, 102, CV_8UC1, cv::Scalar(0));
    expected.colRange(51, 102).setTo(200);
    expected.col(49).setTo(50);
    expected.col(50).setTo(150);
    EXPECT_TRUE(test::SameMat(working, expected));
}

}  // namespace
}  // namespace lesion

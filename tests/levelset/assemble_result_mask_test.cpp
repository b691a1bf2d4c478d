#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

bool OnlyZeroAnd255(const cv::Mat& mask) {
    return cv::countNonZero((mask != 0) & (mask != 255)) == 0;
}

TEST(AssembleResultMask, KeepsTheRegionNearTheSeedWithItsHoleFilledAndWritesNoInput) {
    cv::Mat initialMask = cv::Mat::zeros(40, 50, CV_8UC1);
    initialMask(cv::Rect(10, 10, 12, 12)).setTo(255);
    const cv::Mat initialBefore = initialMask.clone();

    // A thick ring around the seed, with a speck in its hole, and a blob far
    // away: the ring is chosen and comes out solid.
    cv::Mat evolved = cv::Mat::zeros(40, 50, CV_8UC1);
    evolved(cv::Rect(6, 6, 20, 20)).setTo(255);
    evolved(cv::Rect(9, 9, 14, 14)).setTo(0);
    evolved.at<uchar>(15, 15) = 255;
    evolved(cv::Rect(34, 4, 12, 30)).setTo(255);

    const cv::Mat evolvedBefore = evolved.clone();
    const cv::Mat result = AssembleResultMask(initialMask, evolved);
    ASSERT_EQ(result.type(), CV_8UC1);
    ASSERT_EQ(result.size(), evolved.size());
    EXPECT_TRUE(OnlyZeroAnd255(result));
    EXPECT_EQ(cv::countNonZero(result), 400);
    EXPECT_EQ(cv::countNonZero(result(cv::Rect(6, 6, 20, 20))), 400);
    // Neither input is written.
    EXPECT_TRUE(test::SameMat(initialMask, initialBefore));
    EXPECT_TRUE(test::SameMat(evolved, evolvedBefore));
}

TEST(AssembleResultMask, CrackAndCavityAreClosedAndTheImageBorderNotEroded) {
    cv::Mat initialMask = cv::Mat::zeros(30, 30, CV_8UC1);
    initialMask(cv::Rect(0, 5, 15, 15)).setTo(255);  // touches the left border
    // A cavity open to the outside through a crack one pixel wide.
    cv::Mat evolved = initialMask.clone();
    evolved(cv::Rect(5, 10, 5, 5)).setTo(0);
    evolved(cv::Rect(7, 5, 1, 5)).setTo(0);

    const cv::Mat result = AssembleResultMask(initialMask, evolved);
    EXPECT_TRUE(OnlyZeroAnd255(result));
    EXPECT_EQ(cv::countNonZero(result(cv::Rect(0, 6, 15, 14))), 15 * 14);
    EXPECT_EQ(cv::countNonZero(result(cv::Rect(0, 5, 1, 15))), 15);  // border column intact
    // The cross-shaped element cannot fill the crack's mouth, a dent one
    // pixel deep in a straight edge; everything else is as before.
    EXPECT_EQ(result.at<uchar>(5, 7), 0);
    EXPECT_EQ(cv::countNonZero(result), 15 * 15 - 1);
}

TEST(AssembleResultMask, EmptyInitialMaskThrowsAndLeavesTheEvolvedMaskAlone) {
    const cv::Mat initialMask = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::Mat evolved = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::rectangle(evolved, cv::Rect(3, 3, 10, 10), cv::Scalar(255), 1);  // has a hole
    const cv::Mat evolvedBefore = evolved.clone();
    EXPECT_THROW(AssembleResultMask(initialMask, evolved), cv::Exception);
    EXPECT_TRUE(test::SameMat(evolved, evolvedBefore));
}

}  // namespace
}  // namespace lesion

#include <string>

#include <opencv2/imgproc.hpp>

#include <ostream>

#include <gtest/gtest.h>

#include "maskops/maskops.hpp"
#include "maskops/mask_text.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

using test::MaskWithRects;
using test::SameMat;

cv::Mat Keep(const cv::Mat& mask) {
    cv::Mat out;
    KeepLargestRegion(mask, out);
    return out;
}

TEST(KeepLargestRegion, EmptyMaskGivesZeros) {
    const cv::Mat out = Keep(cv::Mat::zeros(7, 9, CV_8UC1));
    EXPECT_TRUE(SameMat(out, cv::Mat::zeros(7, 9, CV_8UC1)));
}

TEST(KeepLargestRegion, RingComesOutFilledWithWhatLiesInItsHole) {
    const cv::Size size(30, 30);
    cv::Mat mask = MaskWithRects(size, {{5, 5, 12, 12}});
    mask(cv::Rect(7, 7, 8, 8)).setTo(0);
    mask.at<uchar>(10, 10) = 255;          // a speck inside the hole
    mask(cv::Rect(25, 25, 2, 2)).setTo(1);  // a smaller region outside, value 1
    EXPECT_TRUE(SameMat(Keep(mask), MaskWithRects(size, {{5, 5, 12, 12}})));
}

TEST(KeepLargestRegion, OutlineAreaDecidesNotPixelCount) {
    const cv::Size size(60, 60);
    // A thin 30 x 30 ring (116 pixels, outline area 841) against a solid
    // 15 x 15 blob (225 pixels, outline area 196).
    cv::Mat mask = MaskWithRects(size, {{2, 2, 30, 30}, {40, 40, 15, 15}});
    mask(cv::Rect(3, 3, 28, 28)).setTo(0);
    ASSERT_LT(cv::countNonZero(mask(cv::Rect(0, 0, 35, 35))), 225);
    EXPECT_TRUE(SameMat(Keep(mask), MaskWithRects(size, {{2, 2, 30, 30}})));
}

TEST(KeepLargestRegion, ForegroundOfValueOneComesOutAs255) {
    const cv::Size size(12, 10);
    EXPECT_TRUE(SameMat(Keep(MaskWithRects(size, {{2, 3, 4, 5}}, 1)), MaskWithRects(size, {{2, 3, 4, 5}})));
}

// Ties go to the outline that the contour finder lists first.
struct TieCase {
    const char* name;
    std::vector<cv::Rect> regions;  // all of one outline area
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class KeepLargestRegionTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(KeepLargestRegionTies, FirstOutlineInFinderOrderIsKept) {
    const cv::Size size(40, 30);
    const cv::Mat mask = MaskWithRects(size, GetParam().regions);
    const ContourList contours = FindExternalContours(mask);
    ASSERT_EQ(contours.size(), GetParam().regions.size());

    const cv::Point first = contours[0][0];
    cv::Mat expected = cv::Mat::zeros(size, CV_8UC1);
    for (const cv::Rect& r : GetParam().regions)
        if (r.contains(first)) expected(r).setTo(255);
    EXPECT_TRUE(SameMat(Keep(mask), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepLargestRegionTies,
    ::testing::Values(TieCase{"EqualSquares", {{2, 2, 5, 5}, {20, 15, 5, 5}, {30, 3, 5, 5}}},
                      // 3 x 5 and 5 x 3 pixels both have outline area 8.
                      TieCase{"EqualAreaOtherShapes", {{2, 20, 3, 5}, {25, 2, 5, 3}}},
                      // Single pixels all have area 0: only the first survives.
                      TieCase{"SinglePixels", {{3, 3, 1, 1}, {10, 20, 1, 1}, {30, 8, 1, 1}, {35, 25, 1, 1}}},
                      TieCase{"ZeroAreaLinesAndPixels", {{3, 3, 10, 1}, {10, 20, 1, 1}, {30, 8, 1, 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lesion

/*
 * Checks how the largest outline is chosen from a list and how outlines are traced from a mask.
 * The choice is tested with a table of hand-made polygons, each row giving the index to expect,
 * and an empty list must throw. The tracing is tested on a ring with a speck in its hole and a
 * lone pixel outside.
 */
#include <string>

#include <ostream>

#include <gtest/gtest.h>

#include "maskops/maskops.hpp"

namespace lesion {
namespace {

// The four corners only; the polygon's area is side * side.
Contour Square(int x, int y, int side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct RankCase {
    const char* name;
    ContourList contours;
    std::size_t expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }

class LargestAreaContourCases : public ::testing::TestWithParam<RankCase> {};

TEST_P(LargestAreaContourCases, GreatestAreaFirstOnTies) {
    EXPECT_EQ(LargestAreaContour(GetParam().contours), GetParam().expected);
}

// In EqualAreasKeepTheFirst the areas are 1, 9, 9 and 4, so index 1 wins over index 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargestAreaContourCases,
    ::testing::Values(RankCase{"Single", {Square(0, 0, 1)}, 0},
                      RankCase{"GreatestLast", {Square(0, 0, 2), Square(5, 5, 1), Square(9, 0, 3)}, 2},
                      RankCase{"EqualAreasKeepTheFirst",
                               {Square(0, 0, 1), Square(5, 5, 3), Square(20, 0, 3), Square(9, 9, 2)}, 1},
                      // Polygon area, not the number of points.
                      RankCase{"AreaNotPointCount",
                               {Contour{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}},
                                Square(9, 9, 1)},
                               1},
                      RankCase{"AllZeroAreasKeepTheFirst", {Contour{{3, 3}}, Contour{{7, 1}}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LargestAreaContour, RejectsAnEmptyList) {
    EXPECT_THROW(LargestAreaContour({}), cv::Exception);
}

TEST(FindExternalContours, OuterOutlinesOnlyWithEveryBoundaryPixel) {
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8UC1);
    mask(cv::Rect(2, 2, 10, 10)).setTo(1);
    mask(cv::Rect(4, 4, 6, 6)).setTo(0);
    mask.at<uchar>(6, 6) = 1;  // inside the hole: not an outer outline
    mask.at<uchar>(15, 15) = 255;
    const ContourList contours = FindExternalContours(mask);
    ASSERT_EQ(contours.size(), 2u);
    // The lone pixel's outline has one point; subtracting it from the sum leaves the ring's count
    // whichever outline comes first.
    std::size_t ringPoints = contours[0].size() + contours[1].size() - 1;
    EXPECT_EQ(ringPoints, 36u);  // 4 * 9 boundary pixels of the 10 x 10 square
}

}  // namespace
}  // namespace lesion

#include <string>

#include <ostream>

#include <gtest/gtest.h>

#include "maskops/maskops.hpp"
#include "maskops/mask_text.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

using test::MaskWithRects;
using test::SameMat;

// A square outline centred on (x, y).
Contour SeedAround(int x, int y, int half = 10) {
    return {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
}

// A side x side pixel square centred on (x, y) (side odd): outline area (side - 1)^2.
cv::Rect SquareAt(int x, int y, int side) {
    return {x - side / 2, y - side / 2, side, side};
}

struct SelectCase {
    const char* name;
    cv::Size size;
    std::vector<cv::Rect> regions;
    Contour seed;
    int expected;  // index into regions, -1 for an all-zero output
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelectSeedRegionCases : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectSeedRegionCases, KeepsTheBestScoringRegion) {
    const SelectCase& c = GetParam();
    cv::Mat out;
    SelectSeedRegion(MaskWithRects(c.size, c.regions), c.seed, out);
    const cv::Mat expected =
        c.expected < 0 ? cv::Mat::zeros(c.size, CV_8UC1) : MaskWithRects(c.size, {c.regions[c.expected]});
    EXPECT_TRUE(SameMat(out, expected));
}

const cv::Size kSize(120, 100);

// Regions of equal area centred on (40, 37) and (60, 38): squared distances
// 100 and 101 from the integer centre (50, 37) of a 101 x 75 image, but 110.5
// and 90.5 from (50.5, 37.5).
const std::vector<cv::Rect> kAroundImageCentre = {SquareAt(40, 37, 5), SquareAt(60, 38, 5)};

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectSeedRegionCases,
    ::testing::Values(
        SelectCase{"NoRegion", kSize, {}, SeedAround(50, 50), -1},
        SelectCase{"OneRegionFarFromTheSeed", kSize, {SquareAt(100, 80, 7)}, SeedAround(20, 20), 0},
        SelectCase{"OneZeroAreaRegionEmptySeed", kSize, {{30, 30, 1, 1}}, {}, 0},
        // 100 / 2^2 = 25 against 400 / 20^2 = 1.
        SelectCase{"SmallNearBeatsLargeFar", kSize, {SquareAt(52, 50, 11), SquareAt(70, 50, 21)},
                   SeedAround(50, 50), 0},
        SelectCase{"LargeNearBeatsSmallFar", kSize, {SquareAt(30, 50, 11), SquareAt(52, 50, 21)},
                   SeedAround(50, 50), 1},
        SelectCase{"EqualAreasNearerWins", kSize, {SquareAt(65, 50, 5), SquareAt(40, 50, 5)},
                   SeedAround(50, 50), 1},
        SelectCase{"EqualDistancesLargerWins", kSize, {SquareAt(35, 50, 5), SquareAt(65, 50, 11)},
                   SeedAround(50, 50), 1},
        // Distance 0: an infinite score beats any finite one.
        SelectCase{"CentredOnTheSeed", kSize, {SquareAt(80, 60, 41), SquareAt(50, 50, 3)},
                   SeedAround(50, 50), 1},
        SelectCase{"ZeroAreaRegionsAreDropped", kSize,
                   {{50, 50, 1, 1}, {53, 50, 1, 1}, {50, 53, 1, 1}, {10, 10, 30, 1}, SquareAt(100, 80, 5)},
                   SeedAround(50, 50), 4},
        SelectCase{"AllZeroAreaGivesNothing", kSize, {{50, 50, 1, 1}, {60, 50, 1, 1}, {10, 10, 1, 30}},
                   SeedAround(50, 50), -1},
        SelectCase{"EmptySeedUsesIntegerImageCentre", {101, 75}, kAroundImageCentre, {}, 0},
        // The centre is (columns / 2, rows / 2) = (50, 37): the region near
        // it beats its mirror image near (37, 50).
        SelectCase{"EmptySeedCentreIsColumnsThenRows", {101, 75},
                   {SquareAt(52, 37, 5), SquareAt(37, 52, 5)}, {}, 0},
        // 135 / 1498.5 and 120 / 1332 are the same ratio of area to squared
        // distance; only the product of the two shares in single precision,
        // (sum D / d) (a / sum A), ranks the second first (1.69540226 against
        // 1.69540215) instead of keeping the first on a tie.
        SelectCase{"ScoreIsDistanceShareTimesAreaShare", kSize,
                   {{11, 68, 16, 10}, {9, 38, 11, 13}, {70, 8, 3, 4}}, SeedAround(50, 50), 1},
        SelectCase{"PointSeedUsesIntegerImageCentre", {101, 75}, kAroundImageCentre, {{90, 5}}, 0},
        SelectCase{"LineSeedUsesIntegerImageCentre", {101, 75}, kAroundImageCentre,
                   {{0, 0}, {100, 74}}, 0},
        SelectCase{"FlatSeedUsesIntegerImageCentre", {101, 75}, kAroundImageCentre,
                   {{60, 38}, {70, 38}, {80, 38}}, 0},
        // Seeds with area whose first moment about one axis vanishes (centred
        // on column 0 or on row 0) count as without area: the image centre
        // (60, 50) is used, not the polygon's centre on the edge.
        SelectCase{"SeedWithAreaButNoXMomentUsesImageCentre", kSize,
                   {SquareAt(8, 60, 5), SquareAt(62, 50, 5)}, SeedAround(0, 60, 5), 1},
        SelectCase{"SeedWithAreaButNoYMomentUsesImageCentre", kSize,
                   {SquareAt(60, 6, 5), SquareAt(58, 50, 5)}, SeedAround(60, 0, 5), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelectSeedRegion, EqualScoresKeepTheFirstOutlineInFinderOrder) {
    const std::vector<cv::Rect> regions = {SquareAt(40, 50, 5), SquareAt(60, 50, 5), SquareAt(50, 40, 5),
                                           SquareAt(50, 60, 5)};
    const cv::Mat mask = MaskWithRects(kSize, regions);
    const ContourList contours = FindExternalContours(mask);
    ASSERT_EQ(contours.size(), regions.size());
    cv::Mat expected = cv::Mat::zeros(kSize, CV_8UC1);
    for (const cv::Rect& r : regions)
        if (r.contains(contours[0][0])) expected(r).setTo(255);

    cv::Mat out;
    SelectSeedRegion(mask, SeedAround(50, 50), out);
    EXPECT_TRUE(SameMat(out, expected));
}

TEST(SelectSeedRegion, HolesOfTheChosenRegionAreFilled) {
    cv::Mat mask = MaskWithRects(kSize, {SquareAt(50, 50, 21), SquareAt(100, 20, 5)}, 1);
    mask(SquareAt(50, 50, 9)).setTo(0);
    cv::Mat out;
    SelectSeedRegion(mask, SeedAround(50, 50), out);
    EXPECT_TRUE(SameMat(out, MaskWithRects(kSize, {SquareAt(50, 50, 21)})));
}

}  // namespace
}  // namespace lesion

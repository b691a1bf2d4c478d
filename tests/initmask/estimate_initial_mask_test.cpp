#include <string>

#include <opencv2/imgproc.hpp>

#include <ostream>

#include <gtest/gtest.h>

#include "initmask/initmask.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

struct GeometryCase {
    int cols;
    int rows;
    cv::Point centre;
    int spanX;
    int spanY;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.cols << " x " << c.rows; }

class PriorGeometrySizes : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PriorGeometrySizes, CentreAndSpans) {
    const GeometryCase& c = GetParam();
    const PriorGeometry g = PriorGeometryForSize(c.cols, c.rows);
    EXPECT_EQ(g.centre, c.centre);
    EXPECT_EQ(g.spanX, c.spanX);
    EXPECT_EQ(g.spanY, c.spanY);
}

// 102 x 48 and 102 x 96: the single-precision quotient falls just below an
// integer (spanY 33 and 60, not 34 and 61).
INSTANTIATE_TEST_SUITE_P(WorkingSizes, PriorGeometrySizes,
                         ::testing::Values(GeometryCase{102, 80, {51, 40}, 70, 52},
                                           GeometryCase{102, 102, {51, 51}, 70, 64},
                                           GeometryCase{102, 48, {51, 24}, 70, 33},
                                           GeometryCase{102, 96, {51, 48}, 70, 60},
                                           GeometryCase{60, 50, {30, 25}, 44, 35},
                                           GeometryCase{139, 100, {69, 50}, 93, 63},
                                           GeometryCase{75, 120, {37, 60}, 53, 74}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

double OtsuThreshold(const cv::Mat& map) {
    cv::Mat unused;
    return cv::threshold(map, unused, 0.0, 255.0, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

class UniformWorkingImage : public ::testing::TestWithParam<int> {};

TEST_P(UniformWorkingImage, GivesZeroMapAndMask) {
    const cv::Mat working(80, 102, CV_8UC1, cv::Scalar(GetParam()));
    InitialEstimate estimate;
    ASSERT_NO_THROW(estimate = EstimateInitialMask(working));
    const cv::Mat& map = estimate.priorMap;
    const cv::Mat& mask = estimate.mask;
    ASSERT_EQ(map.type(), CV_8UC1);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(map.size(), working.size());
    ASSERT_EQ(mask.size(), working.size());
    EXPECT_EQ(cv::countNonZero(map), 0);
    EXPECT_EQ(cv::countNonZero(mask), 0);
}

// 0: the first normalisation already divides 0 by 0.
INSTANTIATE_TEST_SUITE_P(Levels, UniformWorkingImage, ::testing::Values(0, 128, 255),
                         [](const auto& info) { return "Grey" + std::to_string(info.param); });

TEST(EstimateInitialMask, NoisyImage) {
    cv::Mat working(80, 102, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(working, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat before = working.clone();

    const auto [map, mask] = EstimateInitialMask(working);
    EXPECT_TRUE(test::SameMat(working, before));
    ASSERT_EQ(map.size(), working.size());
    ASSERT_EQ(mask.size(), working.size());
    ASSERT_EQ(mask.type(), CV_8UC1);

    double maxGrey = 0.0;
    cv::minMaxIdx(working, nullptr, &maxGrey);
    double maxMap = 0.0;
    cv::minMaxIdx(map, nullptr, &maxMap);
    EXPECT_EQ(maxMap, 255.0);
    EXPECT_EQ(cv::countNonZero(map & (working == maxGrey)), 0);

    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    // The closing never removes foreground, isolated pixels included.
    const cv::Mat thresholded = map > OtsuThreshold(map);
    EXPECT_EQ(cv::countNonZero(thresholded & ~mask), 0);
    EXPECT_GT(cv::countNonZero(mask & ~thresholded), 0);  // and it does close gaps
}

// A black centre pixel (map 255) and two pixels of grey 200 placed
// symmetrically about it (one equal map value), the rest white (map 0).
TEST(EstimateInitialMask, MapValueEqualToOtsuThresholdIsBackground) {
    cv::Mat working(80, 102, CV_8UC1, cv::Scalar(255));
    const cv::Point centre(51, 40);
    const cv::Point left(41, 40);
    const cv::Point right(61, 40);
    working.at<uchar>(centre) = 0;
    working.at<uchar>(left) = 200;
    working.at<uchar>(right) = 200;

    const auto [map, mask] = EstimateInitialMask(working);
    ASSERT_EQ(map.at<uchar>(centre), 255);
    ASSERT_EQ(map.at<uchar>(left), map.at<uchar>(right));
    ASSERT_GT(map.at<uchar>(left), 0);
    ASSERT_EQ(OtsuThreshold(map), map.at<uchar>(left));

    EXPECT_EQ(mask.at<uchar>(left), 0);
    EXPECT_EQ(mask.at<uchar>(right), 0);
    // The lone pixel above the threshold survives the closing.
    EXPECT_EQ(mask.at<uchar>(centre), 255);
    EXPECT_EQ(cv::countNonZero(mask), 1);
}

TEST(EstimateInitialMask, ClosingFillsAOnePixelHole) {
    cv::Mat working(80, 102, CV_8UC1, cv::Scalar(255));
    cv::circle(working, {51, 40}, 8, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    const cv::Point hole(53, 40);
    working.at<uchar>(hole) = 255;

    const auto [map, mask] = EstimateInitialMask(working);
    ASSERT_EQ(map.at<uchar>(hole), 0);
    EXPECT_EQ(mask.at<uchar>(hole), 255);
    EXPECT_EQ(mask.at<uchar>(40, 51), 255);
    EXPECT_EQ(mask.at<uchar>(0, 0), 0);
}

// The closing's element is 5 x 5: a slit through a dark block is closed up
// to 4 pixels wide (a 3 x 3 element closes only 2) and stays open at 5 (a
// 7 x 7 element would close it).
TEST(EstimateInitialMask, ClosingClosesSlitsUpToFourPixelsWide) {
    struct Case {
        int width;
        bool closed;
    };
    for (const Case c : {Case{1, true}, Case{3, true}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE("slit " + std::to_string(c.width) + " pixels wide");
        cv::Mat working(80, 102, CV_8UC1, cv::Scalar(255));
        working(cv::Rect(31, 30, 40, 20)).setTo(0);
        const cv::Rect slit(49, 30, c.width, 20);
        working(slit).setTo(255);

        const InitialEstimate estimate = EstimateInitialMask(working);
        const cv::Mat& mask = estimate.mask;
        ASSERT_EQ(cv::countNonZero(estimate.priorMap(slit)), 0);
        ASSERT_EQ(mask.at<uchar>(40, 40), 255);  // the block on either side
        ASSERT_EQ(mask.at<uchar>(40, 62), 255);
        const int middle = slit.x + (c.width - 1) / 2;
        EXPECT_EQ(mask.at<uchar>(40, middle), c.closed ? 255 : 0);
        EXPECT_EQ(cv::countNonZero(mask(cv::Rect(slit.x, 35, c.width, 10))), c.closed ? c.width * 10 : 0);
    }
}

}  // namespace
}  // namespace lesion

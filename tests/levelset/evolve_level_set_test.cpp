#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

TEST(MeanGreyUnderMask, CountsOnlyPixelsOf255) {
    const cv::Mat grey = (cv::Mat_<uchar>(2, 3) << 10, 20, 30, 40, 50, 60);
    const cv::Mat mask = (cv::Mat_<uchar>(2, 3) << 255, 1, 254, 0, 255, 255);
    EXPECT_EQ(MeanGreyUnderMask(grey, mask), (10.0f + 50.0f + 60.0f) / 3.0f);
    EXPECT_TRUE(std::isnan(MeanGreyUnderMask(grey, cv::Mat::zeros(2, 3, CV_8UC1))));
}

TEST(EvolvedMask, ZeroCountsAsInsideAndNaNAsOutside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const cv::Mat phi = (cv::Mat_<double>(1, 6) << 0.0, -0.0, -1e-300, 1e-300, 2.0, nan);
    const cv::Mat expected = (cv::Mat_<uchar>(1, 6) << 255, 255, 255, 0, 0, 0);
    EXPECT_TRUE(test::SameMat(EvolvedMask(phi), expected));
}

// A dark square on a bright background, with a map that is high on the
// lesion, and an initial mask a little inside it.
struct SyntheticLesion : ::testing::Test {
    static constexpr int kRows = 48, kCols = 60;
    cv::Mat grey{kRows, kCols, CV_8UC1, cv::Scalar(160)};
    cv::Mat map{kRows, kCols, CV_8UC1, cv::Scalar(20)};
    cv::Mat initialMask = cv::Mat::zeros(kRows, kCols, CV_8UC1);
    const cv::Rect lesion{18, 14, 22, 18};

    void SetUp() override {
        grey(lesion).setTo(30);
        map(lesion).setTo(220);
        initialMask(cv::Rect(21, 17, 15, 12)).setTo(255);
    }
};

TEST_F(SyntheticLesion, GrowsTowardsTheLesionAndLeavesInputsAlone) {
    const cv::Mat greyBefore = grey.clone(), mapBefore = map.clone(),
                  maskBefore = initialMask.clone();
    const cv::Mat result = EvolveLevelSet(grey, map, initialMask);

    ASSERT_EQ(result.type(), CV_8UC1);
    ASSERT_EQ(result.size(), map.size());
    EXPECT_EQ(cv::countNonZero((result != 0) & (result != 255)), 0);
    EXPECT_GT(cv::countNonZero(result), cv::countNonZero(initialMask));
    EXPECT_EQ(cv::countNonZero(result(lesion)), lesion.area());
    EXPECT_TRUE(test::SameMat(grey, greyBefore));
    EXPECT_TRUE(test::SameMat(map, mapBefore));
    EXPECT_TRUE(test::SameMat(initialMask, maskBefore));
}

TEST_F(SyntheticLesion, RunsOnTheMapNotOnTheGreyImage) {
    const cv::Mat reference = EvolveLevelSet(grey, map, initialMask);

    // The grey image is read only under the mask, for the mean.
    cv::Mat otherGrey = grey.clone();
    otherGrey.setTo(255, initialMask != 255);
    const cv::Mat sameResult = EvolveLevelSet(otherGrey, map, initialMask);
    EXPECT_TRUE(test::SameMat(sameResult, reference));

    // The map, in turn, drives the evolution.
    cv::Mat otherMap = map.clone();
    otherMap(cv::Rect(8, 14, 10, 18)).setTo(220);  // the lesion reaches further left
    const cv::Mat otherResult = EvolveLevelSet(grey, otherMap, initialMask);
    EXPECT_FALSE(test::SameMat(otherResult, reference));
}

// Only mask bytes of exactly 255 start inside; other non-zero bytes, which
// the region filters would take as foreground, start outside. Here they fill
// the whole background: taken as inside, the level set would start with
// nearly everything inside and could not end on the lesion.
TEST_F(SyntheticLesion, OnlyMaskBytesOf255StartInside) {
    const cv::Mat reference = EvolveLevelSet(grey, map, initialMask);
    for (const int level : {1, 128, 254}) {
        SCOPED_TRACE(level);
        cv::Mat mask = initialMask.clone();
        mask.setTo(level, initialMask == 0);
        const cv::Mat result = EvolveLevelSet(grey, map, mask);
        EXPECT_TRUE(test::SameMat(result, reference));
    }
}

// The map is the initial estimate's 8-bit single-channel map; a colour one
// is refused rather than converted.
TEST_F(SyntheticLesion, RefusesAColourMap) {
    cv::Mat colourMap;
    cv::cvtColor(map, colourMap, cv::COLOR_GRAY2BGR);
    EXPECT_THROW(EvolveLevelSet(grey, colourMap, initialMask), cv::Exception);
}

TEST(EvolveLevelSet, RefusesFewerThanThreeRowsOrColumns) {
    for (const cv::Size size : {cv::Size(40, 2), cv::Size(2, 40), cv::Size(0, 0)}) {
        SCOPED_TRACE(size);
        const cv::Mat grey(size, CV_8UC1, cv::Scalar(50));
        const cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
        EXPECT_THROW(EvolveLevelSet(grey, grey, mask), cv::Exception);
    }
}

TEST(EvolveLevelSet, RefusesInputsOfDifferentSizes) {
    const cv::Mat map(30, 40, CV_8UC1, cv::Scalar(50));
    const cv::Mat smallMask(20, 40, CV_8UC1, cv::Scalar(255));
    const cv::Mat fullMask(30, 40, CV_8UC1, cv::Scalar(255));
    const cv::Mat smallGrey(30, 20, CV_8UC1, cv::Scalar(50));
    EXPECT_THROW(EvolveLevelSet(map, map, smallMask), cv::Exception);
    EXPECT_THROW(EvolveLevelSet(smallGrey, map, fullMask), cv::Exception);
}

TEST(EvolveLevelSet, EmptyInitialMaskFailsTheStage) {
    const cv::Mat map(30, 40, CV_8UC1, cv::Scalar(50));
    EXPECT_THROW(EvolveLevelSet(map, map, cv::Mat::zeros(30, 40, CV_8UC1)), cv::Exception);
}

// The working image of a corpus case, prepared as the pipeline does.
TEST(EvolveLevelSet, CorpusCaseGivesANonEmptyMask) {
    LESION_REQUIRE_CORPUS();
    const auto cases = test::LoadCorpus();
    ASSERT_FALSE(cases.empty());
    const test::CorpusCase& c = cases.front();
    SCOPED_TRACE(c.name);
    const cv::Mat working = PrepareWorkingImage(test::ReadGrey(c.imagePath)(c.roi));
    auto [map, initialMask] = EstimateInitialMask(working);
    KeepLargestRegion(initialMask, initialMask);
    ASSERT_GT(cv::countNonZero(initialMask), 0);

    const cv::Mat result = EvolveLevelSet(working, map, initialMask);
    ASSERT_EQ(result.size(), working.size());
    ASSERT_EQ(result.type(), CV_8UC1);
    EXPECT_GT(cv::countNonZero(result), 0);
    EXPECT_EQ(cv::countNonZero((result != 0) & (result != 255)), 0);
}

}  // namespace
}  // namespace lesion

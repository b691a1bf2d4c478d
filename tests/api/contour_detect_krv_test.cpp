// The exported function, through the shared library, as a host calls it.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "lesion_contour.h"
#include "pipeline/pipeline.hpp"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

using lesion::test::CallLibrary;
using lesion::test::CallOutcome;

bool Inside(const std::vector<ContourPoint>& points, RoiRect roi) {
    for (const auto& p : points)
        if (p.x < roi.x || p.x >= roi.x + roi.width || p.y < roi.y || p.y >= roi.y + roi.height)
            return false;
    return true;
}

// 300 columns by 200 rows with a lesion inside (250, 0, 40, 100) and another
// around the middle.
class ContourDetect : public ::testing::Test {
protected:
    void SetUp() override {
        grey = lesion::test::SyntheticLesionImage({300, 200}, {100, 40, 120, 110});
        cv::Mat corner = lesion::test::SyntheticLesionImage({40, 100}, {0, 0, 40, 100}, 11);
        corner.copyTo(grey(cv::Rect(250, 0, 40, 100)));
    }
    cv::Mat grey;
    const RoiRect middle{100, 40, 120, 110};
};

TEST_F(ContourDetect, OutlinesTheLesionInsideTheRectangle) {
    const CallOutcome r = CallLibrary(grey, middle);
    ASSERT_GT(r.n, 0);
    EXPECT_TRUE(Inside(r.points, middle));
    EXPECT_FALSE(r.wroteBeyondResult);
    // The outline surrounds the dark disc's centre.
    std::vector<cv::Point> poly;
    for (const auto& p : r.points) poly.emplace_back(p.x, p.y);
    EXPECT_GT(cv::pointPolygonTest(poly, cv::Point2f(160, 95), false), 0);
}

// OpenCV's process-wide settings belong to the host: a call, and
// a call that fails, leave its thread count, its optimised-code switch and
// the calling thread's random generator as the host set them.
TEST_F(ContourDetect, LeavesOpenCVsGlobalSettingsAlone) {
    const int hostThreads = cv::getNumThreads();
    const bool hostOptimized = cv::useOptimized();
    for (const int threads : {1, 3}) {
        cv::setNumThreads(threads);
        // What the host reads back: an OpenCV built without a thread pool
        // always says 1.
        const int hostSetting = cv::getNumThreads();
        cv::theRNG() = cv::RNG(12345);
        ASSERT_GT(CallLibrary(grey, middle).n, 0);
        EXPECT_EQ(CallLibrary(grey, RoiRect{0, 0, 0, 0}).n, 0);
        const cv::Mat flat(60, 60, CV_8UC1, cv::Scalar(90));
        EXPECT_EQ(CallLibrary(flat, RoiRect{0, 0, 60, 60}).n, 0);
        EXPECT_EQ(cv::getNumThreads(), hostSetting);
        EXPECT_EQ(cv::useOptimized(), hostOptimized);
        EXPECT_EQ(cv::theRNG().state, cv::RNG(12345).state);
    }
    cv::setNumThreads(hostThreads);
}

TEST_F(ContourDetect, RejectedArgumentsReturnZeroAndWriteNothing) {
    std::vector<ContourPoint> buffer(8);
    lesion::test::FillUntouched(buffer);
    EXPECT_EQ(ContourDetectKRV(nullptr, 1, grey.cols, grey.rows, &middle, buffer.data()), 0);
    EXPECT_EQ(ContourDetectKRV(grey.data, 1, grey.cols, grey.rows, nullptr, buffer.data()), 0);
    EXPECT_EQ(ContourDetectKRV(grey.data, 1, grey.cols, grey.rows, &middle, nullptr), 0);
    for (int channels : {0, 2, 5, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(ContourDetectKRV(grey.data, channels, grey.cols, grey.rows, &middle,
                                   buffer.data()),
                  0)
            << "channels " << channels;
    EXPECT_TRUE(lesion::test::Untouched(buffer));
}

TEST_F(ContourDetect, RectanglesOutsideTheImageFailWithNothingWritten) {
    const RoiRect cases[] = {
        {260, 0, 41, 100},         // one column past the right edge
        {0, 150, 100, 51},         // one row past the bottom
        {-1, 0, 100, 100},         // negative x
        {0, -1, 100, 100},         // negative y
        {10, 10, 0, 100},          // zero width
        {10, 10, 100, 0},          // zero height
        {10, 10, -5, 100},         // negative width
        {INT_MAX, 0, 1, 100},      // x + width overflows 32 bits
        {0, INT_MAX, 100, 1},      // y + height overflows 32 bits
        {100, 40, INT_MAX, 110},   // width far too large
        {INT_MIN, 0, INT_MAX, 100},
    };
    for (const RoiRect& roi : cases) {
        const CallOutcome r = CallLibrary(grey, roi);
        EXPECT_EQ(r.n, 0) << roi.x << "," << roi.y << "," << roi.width << "," << roi.height;
        EXPECT_FALSE(r.wroteOnFailure);
    }
    for (const auto& [w, h] : {std::pair{-300, 200}, {300, -200}, {0, 200}, {300, 0}})
        EXPECT_EQ(CallLibrary(grey.data, 1, w, h, middle).n, 0) << w << " x " << h;
}

TEST_F(ContourDetect, WidthIsColumnsAndHeightIsRows) {
    const RoiRect corner{250, 0, 40, 100};
    EXPECT_GT(CallLibrary(grey.data, 1, 300, 200, corner).n, 0);
    const CallOutcome swapped = CallLibrary(grey.data, 1, 200, 300, corner);
    EXPECT_EQ(swapped.n, 0);
    EXPECT_FALSE(swapped.wroteOnFailure);
}

TEST_F(ContourDetect, OneThreeAndFourChannelsGiveTheSameOutline) {
    cv::Mat bgr, bgra;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
    // The fourth byte is ignored, whatever it holds.
    cv::RNG rng(3);
    std::vector<cv::Mat> planes;
    cv::split(bgra, planes);
    rng.fill(planes[3], cv::RNG::UNIFORM, 0, 256);
    cv::merge(planes, bgra);

    const cv::Mat greyBefore = grey.clone(), bgrBefore = bgr.clone(), bgraBefore = bgra.clone();
    const CallOutcome one = CallLibrary(grey, middle);
    const CallOutcome three = CallLibrary(bgr, middle);
    const CallOutcome four = CallLibrary(bgra, middle);
    ASSERT_GT(one.n, 0);
    EXPECT_TRUE(one == three);
    EXPECT_TRUE(one == four);
    // The host's pixels are never written.
    EXPECT_TRUE(lesion::test::SameMat(grey, greyBefore));
    EXPECT_TRUE(lesion::test::SameMat(bgr, bgrBefore));
    EXPECT_TRUE(lesion::test::SameMat(bgra, bgraBefore));
}

// Only the rectangle's pixels count: noise everywhere else, in any channel
// count, leaves the outline as it is.
TEST_F(ContourDetect, PixelsOutsideTheRectangleDoNotChangeTheOutline) {
    cv::Mat bgra;
    cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
    for (cv::Mat image : {grey.clone(), bgra}) {
        const CallOutcome before = CallLibrary(image, middle);
        ASSERT_GT(before.n, 0);
        cv::Mat noisy = image.clone();
        cv::RNG(7).fill(noisy, cv::RNG::UNIFORM, 0, 256);
        image(cv::Rect(middle.x, middle.y, middle.width, middle.height))
            .copyTo(noisy(cv::Rect(middle.x, middle.y, middle.width, middle.height)));
        const CallOutcome after = CallLibrary(noisy, middle);
        EXPECT_TRUE(before == after) << image.channels() << " channels";
    }
}

TEST_F(ContourDetect, UniformRectangleReturnsZero) {
    for (int level : {0, 128, 255}) {
        const cv::Mat flat(120, 160, CV_8UC1, cv::Scalar(level));
        const CallOutcome r = CallLibrary(flat, {20, 20, 100, 80});
        EXPECT_EQ(r.n, 0) << "level " << level;
        EXPECT_FALSE(r.wroteOnFailure);
    }
}

// A dark speck of 4 x 4 pixels makes an initial mask that the level set's
// smoothing removes: no region is left, and the call still succeeds with the
// rectangle's top-left corner as its one point.
TEST(ContourDetectNoRegion, GivesTheRectanglesTopLeftCorner) {
    cv::Mat image(140, 160, CV_8UC1, cv::Scalar(200));
    image(cv::Rect(78, 68, 4, 4)).setTo(0);
    const RoiRect roi{30, 20, 100, 100};
    const CallOutcome r = CallLibrary(image, roi);
    ASSERT_EQ(r.n, 1);
    EXPECT_EQ(r.points[0].x, roi.x);
    EXPECT_EQ(r.points[0].y, roi.y);
    EXPECT_FALSE(r.wroteBeyondResult);
}

// Working sizes at and across the edges of the unscaled width band, through
// the whole call: every outline lies inside its rectangle.
TEST(ContourDetectSizes, RectanglesAcrossTheWidthBand) {
    const cv::Mat image = lesion::test::SyntheticLesionImage({1100, 520}, {0, 0, 1100, 520});
    const RoiRect cases[] = {
        {0, 0, 59, 80},    {0, 0, 60, 80},   {0, 0, 139, 80}, {0, 0, 140, 80},
        {0, 0, 200, 150},  {0, 0, 400, 300}, {0, 0, 204, 51}, {0, 0, 30, 20},
        {0, 0, 150, 150},  {500, 100, 300, 300},
    };
    for (const RoiRect& roi : cases) {
        const RoiRect shifted{roi.x + 300 - roi.width / 2, roi.y + 200 - roi.height / 2,
                              roi.width, roi.height};
        const CallOutcome r = CallLibrary(image, shifted);
        EXPECT_GT(r.n, 0) << roi.width << " x " << roi.height;
        EXPECT_TRUE(Inside(r.points, shifted));
        EXPECT_FALSE(r.wroteBeyondResult);
    }
}

// Time and memory follow the working image, so one of more than 262,144
// pixels is refused (262,144 itself is not): inside the width band the
// rectangle itself, outside it 102 columns by the scaled height. Every size of the working-size table with
// at least 3 working rows, through the whole call: a size the table takes
// gives an outline, one it refuses gives 0 with nothing written.
TEST(ContourDetectSizes, WorkingImagesAbove262144PixelsAreRefused) {
    for (const lesion::test::WorkingSizeCase& c : lesion::test::ReadWorkingSizeCases()) {
        if (!c.working || c.working->height < lesion::kMinWorkingRows) continue;
        SCOPED_TRACE(c.line);
        const cv::Mat image =
            lesion::test::SyntheticLesionImage({c.width, c.height}, {0, 0, c.width, c.height});
        const CallOutcome r = CallLibrary(image, {0, 0, c.width, c.height});
        if (c.taken) {
            EXPECT_GT(r.n, 0);
            EXPECT_FALSE(r.wroteBeyondResult);
        } else {
            EXPECT_EQ(r.n, 0);
            EXPECT_FALSE(r.wroteOnFailure);
        }
    }
}

// The host has room for roi.width * roi.height records. A one-column
// rectangle whose lesion runs most of its height has an outline down the
// column and back up, 14 points for 10 records: the call fails and writes
// nothing.
TEST(ContourDetectSizes, OutlineLongerThanTheRectangleAreaFailsWithNothingWritten) {
    cv::Mat image(12, 5, CV_8UC1, cv::Scalar(180));
    image(cv::Rect(2, 2, 1, 8)).setTo(30);
    const RoiRect roi{2, 1, 1, 10};
    const lesion::Contour outline =
        lesion::SegmentLesion(image(cv::Rect(roi.x, roi.y, roi.width, roi.height)));
    ASSERT_EQ(outline.size(), 14u);
    const CallOutcome r = CallLibrary(image, roi);
    EXPECT_EQ(r.n, 0);
    EXPECT_FALSE(r.wroteOnFailure);
}

// Rectangles whose working image is too small for the level-set operators, or
// empty (the sizes of the working-size table under 3 working rows), fail the
// call.
TEST(ContourDetectSizes, TooFlatWorkingImagesFail) {
    int flat = 0;
    for (const lesion::test::WorkingSizeCase& c : lesion::test::ReadWorkingSizeCases()) {
        if (!c.working || c.working->height >= lesion::kMinWorkingRows) continue;
        SCOPED_TRACE(c.line);
        ++flat;
        const cv::Mat image =
            lesion::test::SyntheticLesionImage({c.width, 60}, {0, 0, c.width, 60});
        const CallOutcome r = CallLibrary(image, {0, 0, c.width, c.height});
        EXPECT_EQ(r.n, 0);
        EXPECT_FALSE(r.wroteOnFailure);
    }
    EXPECT_GE(flat, 5);
}

}  // namespace

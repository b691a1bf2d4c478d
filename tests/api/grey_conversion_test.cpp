// The grey conversion hosts are told about (docs/integrating.md): a colour
// pixel becomes (3735 B + 19235 G + 9798 R + 16384) >> 15, OpenCV's 8-bit
// COLOR_BGR2GRAY. A host that converts with it and passes one channel gets the
// outline of passing the colour image.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "support/test_support.hpp"

namespace {

// The weights add up to 32768 = 2^15, so a pixel with b = g = r keeps its value and the result
// never exceeds 255. Adding 16384, half of 2^15, before the shift rounds to nearest: pure red 255
// gives 2498490 + 16384, shifted to 76.
std::uint8_t DocumentedGrey(int b, int g, int r) {
    return static_cast<std::uint8_t>((3735 * b + 19235 * g + 9798 * r + 16384) >> 15);
}

// Returns the points of one call, or an empty vector when the result is 0 or negative, so a failed
// call looks the same as no outline. The buffer starts with one point for each pixel of the
// rectangle and is then cut to the returned count.
std::vector<ContourPoint> Outline(const cv::Mat& image, RoiRect roi) {
    std::vector<ContourPoint> points(static_cast<std::size_t>(roi.width) * roi.height);
    const std::int32_t n =
        ContourDetectKRV(image.data, image.channels(), image.cols, image.rows, &roi, points.data());
    points.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return points;
}

}  // namespace

// Every one of the 2^24 colours, with and without a fourth byte.
TEST(GreyConversion, ImageLibraryMatchesTheDocumentedFormulaForEveryColour) {
    // 4096 x 4096 is 2^24, one pixel per colour. Freshly created matrices have no row padding, so
    // pixel i can be addressed straight from data.
    cv::Mat bgr(4096, 4096, CV_8UC3), bgra(4096, 4096, CV_8UC4);
    for (int i = 0; i < (1 << 24); ++i) {
        std::uint8_t* p = bgr.data + 3 * static_cast<std::size_t>(i);
        std::uint8_t* q = bgra.data + 4 * static_cast<std::size_t>(i);
        q[0] = p[0] = static_cast<std::uint8_t>(i);
        q[1] = p[1] = static_cast<std::uint8_t>(i >> 8);
        q[2] = p[2] = static_cast<std::uint8_t>(i >> 16);
        // The fourth byte varies, so a conversion that let it influence the grey value would show
        // up as mismatches.
        q[3] = static_cast<std::uint8_t>(i * 7);
    }
    cv::Mat fromBgr, fromBgra;
    cv::cvtColor(bgr, fromBgr, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgra, fromBgra, cv::COLOR_BGRA2GRAY);
    // Counted rather than expected per pixel, which could flood the log with millions of failures.
    long mismatches = 0;
    for (int i = 0; i < (1 << 24); ++i) {
        const std::uint8_t want = DocumentedGrey(i & 255, (i >> 8) & 255, i >> 16);
        mismatches += (fromBgr.data[i] != want) + (fromBgra.data[i] != want);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GreyConversion, HostConvertingItselfGetsTheColourImagesOutline) {
    const cv::Rect lesion(60, 50, 120, 90);
    const cv::Mat base = lesion::test::SyntheticLesionImage({240, 190}, lesion);
    // Channels that differ, so that the weights and the rounding matter.
    cv::Mat bgr(base.size(), CV_8UC3);
    // Fixed seed: every run gets the same noise.
    cv::RNG rng(11);
    for (int y = 0; y < base.rows; ++y)
        for (int x = 0; x < base.cols; ++x)
            for (int c = 0; c < 3; ++c)
                bgr.at<cv::Vec3b>(y, x)[c] =
                    cv::saturate_cast<std::uint8_t>(base.at<std::uint8_t>(y, x) + rng.uniform(-40, 41));
    cv::Mat grey(base.size(), CV_8UC1);
    for (int y = 0; y < base.rows; ++y)
        for (int x = 0; x < base.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            grey.at<std::uint8_t>(y, x) = DocumentedGrey(p[0], p[1], p[2]);
        }

    // Gives {40, 35, 160, 120}, which stays inside the 240 x 190 image.
    const RoiRect roi{lesion.x - 20, lesion.y - 15, lesion.width + 40, lesion.height + 30};
    const std::vector<ContourPoint> fromColour = Outline(bgr, roi);
    const std::vector<ContourPoint> fromGrey = Outline(grey, roi);
    // Without this, two failed calls would compare as equal empty outlines.
    ASSERT_FALSE(fromColour.empty());
    ASSERT_EQ(fromGrey.size(), fromColour.size());
    for (std::size_t i = 0; i < fromGrey.size(); ++i) {
        EXPECT_EQ(fromGrey[i].x, fromColour[i].x) << "point " << i;
        EXPECT_EQ(fromGrey[i].y, fromColour[i].y) << "point " << i;
    }
}

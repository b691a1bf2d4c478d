/*
 * Pins down which outline ExtractOutputContour picks from a mask: the origin for an empty one,
 * otherwise the outline of greatest polygon area, and the finder's first among equal areas. Masks
 * are drawn by hand. Where exact points or order matter, the expected value comes from
 * FindExternalContours on the same mask, so the tests depend on the finder's order without
 * spelling it out.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"

namespace {

using lesion::Contour;

TEST(ExtractOutputContour, EmptyMaskGivesTheOrigin) {
    EXPECT_EQ(lesion::ExtractOutputContour(cv::Mat::zeros(30, 40, CV_8UC1)),
              Contour{cv::Point(0, 0)});
}

TEST(ExtractOutputContour, OneRegionGivesItsWholeOutlineIgnoringHoles) {
    cv::Mat mask = cv::Mat::zeros(40, 40, CV_8UC1);
    cv::rectangle(mask, cv::Rect(5, 8, 20, 15), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(10, 12, 5, 5), cv::Scalar(0), cv::FILLED);
    const Contour expected = lesion::FindExternalContours(mask).at(0);
    const Contour out = lesion::ExtractOutputContour(mask);
    EXPECT_EQ(out, expected);
    // A 20 x 15 block has 19 and 14 steps between its corner pixels, so 66 points; an outline
    // reduced to corners would have 4.
    EXPECT_EQ(out.size(), 2u * (19 + 14));  // every boundary pixel
}

TEST(ExtractOutputContour, GreaterPolygonAreaWinsOverMorePixels) {
    cv::Mat mask = cv::Mat::zeros(80, 120, CV_8UC1);
    // A thin closed ring: few pixels, large enclosed area.
    cv::rectangle(mask, cv::Rect(2, 2, 60, 60), cv::Scalar(255), 1);
    // A solid blob: more pixels, smaller outline area.
    cv::rectangle(mask, cv::Rect(70, 10, 45, 45), cv::Scalar(255), cv::FILLED);
    // The ring has 4 * 59 = 236 pixels against 2025 in the blob, but encloses 59 * 59 = 3481
    // against 44 * 44 = 1936, so a choice by pixel count would fail below.
    ASSERT_LT(cv::countNonZero(mask(cv::Rect(0, 0, 65, 80))),
              cv::countNonZero(mask(cv::Rect(65, 0, 55, 80))));
    const Contour out = lesion::ExtractOutputContour(mask);
    EXPECT_EQ(cv::boundingRect(out), cv::Rect(2, 2, 60, 60));
}

TEST(ExtractOutputContour, EqualAreasKeepTheFirstOutlineOfTheFinder) {
    cv::Mat mask = cv::Mat::zeros(60, 90, CV_8UC1);
    for (int x : {5, 35, 65}) cv::rectangle(mask, cv::Rect(x, 20, 15, 15), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(5, 45, 4, 4), cv::Scalar(255), cv::FILLED);  // smaller
    const auto contours = lesion::FindExternalContours(mask);
    ASSERT_EQ(contours.size(), 4u);
    Contour firstLarge;
    // contourArea runs through pixel centres, so a 15 pixel square measures 14 * 14.
    for (const auto& c : contours)
        if (cv::contourArea(c) == 14.0 * 14.0) {
            firstLarge = c;
            break;
        }
    EXPECT_EQ(lesion::ExtractOutputContour(mask), firstLarge);
}

TEST(ExtractOutputContour, SinglePixelRegionsGiveOnePoint) {
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8UC1);
    mask.at<uchar>(7, 9) = 255;
    EXPECT_EQ(lesion::ExtractOutputContour(mask), Contour{cv::Point(9, 7)});
    // All of area 0: the finder's first one.
    mask.at<uchar>(15, 3) = 1;
    mask.at<uchar>(2, 17) = 255;
    EXPECT_EQ(lesion::ExtractOutputContour(mask), lesion::FindExternalContours(mask).at(0));
}

}  // namespace

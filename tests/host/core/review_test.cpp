// The review of an outline: scores on synthetic scans whose answer is known,
// the shifted rectangles, the same results from any number of threads, and
// the recorded signals table (the input of the constants' fit) against what
// the code measures on the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "review_overlay.hpp"
#include "review_score.hpp"
#include "review_signals.hpp"
#include "support/test_support.hpp"

namespace lesion::host {
namespace {

std::vector<cv::Point> LibraryOutline(const cv::Mat& image, cv::Rect roi) {
    const RoiRect rect{roi.x, roi.y, roi.width, roi.height};
    std::vector<ContourPoint> buffer(static_cast<std::size_t>(roi.area()));
    const std::int32_t n =
        ContourDetectKRV(image.data, image.channels(), image.cols, image.rows, &rect, buffer.data());
    std::vector<cv::Point> outline;
    for (std::int32_t i = 0; i < n; ++i) outline.emplace_back(buffer[i].x, buffer[i].y);
    return outline;
}

// Bright speckled tissue (level 150, noise of deviation 12) with `dark`
// at level 50.
cv::Mat Scan(cv::Size size, const cv::Mat& dark) {
    cv::Mat noise(size, CV_32F);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 12.0);
    cv::Mat image(size, CV_32F, cv::Scalar(150.0));
    image.setTo(cv::Scalar(50.0), dark);
    image += noise;
    cv::Mat out;
    image.convertTo(out, CV_8U);
    return out;
}

const cv::Size kSize(240, 200);

cv::Mat Disc(cv::Point centre, int radius) {
    cv::Mat mask = cv::Mat::zeros(kSize, CV_8UC1);
    cv::circle(mask, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return mask;
}

std::vector<cv::Point> Boundary(const cv::Mat& mask) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours.at(0);
}

struct Case {
    std::string name;
    cv::Mat image;
    cv::Rect roi;
    std::vector<cv::Point> outline;
    bool wrong;                 // the outline is not the lesion's
    bool fastSees;              // the one-outline signals show it
    ReviewReason reason = ReviewReason::kNoOutline;  // named among the full review's reasons
};

std::vector<Case> SyntheticCases() {
    std::vector<Case> cases;
    const cv::Mat disc = Scan(kSize, Disc({120, 100}, 30));
    const cv::Rect discRoi(84, 64, 72, 72);
    cases.push_back({"clean disc, the library's outline", disc, discRoi, LibraryOutline(disc, discRoi), false, true});

    // Two lobes 10 pixels apart; the outline takes the left one. Only a
    // shifted rectangle shows it: the lobe alone is a clean disc.
    const cv::Mat lobes = Scan(kSize, Disc({90, 100}, 24) | Disc({150, 100}, 24));
    cases.push_back({"one of two lobes", lobes, {55, 66, 130, 68}, Boundary(Disc({90, 100}, 24)), true, false,
                     ReviewReason::kUnstable});

    // A dark speck too small to outline: the library outlines speckle.
    const cv::Mat speck = Scan(kSize, Disc({120, 100}, 2));
    const cv::Rect speckRoi(80, 64, 80, 72);
    cases.push_back({"speck on a flat field", speck, speckRoi, LibraryOutline(speck, speckRoi), true, true,
                     ReviewReason::kLowContrast});

    const cv::Mat flat = Scan(kSize, cv::Mat::zeros(kSize, CV_8UC1));
    cases.push_back({"rectangle without contrast", flat, speckRoi, LibraryOutline(flat, speckRoi), true, true,
                     ReviewReason::kLowContrast});
    return cases;
}

bool Names(const Review& r, ReviewReason reason) {
    return std::find(r.reasons.begin(), r.reasons.end(), reason) != r.reasons.end();
}

TEST(Review, SyntheticScansScoreAsTheirOutlinesDeserve) {
    double cleanScore = 1.0;
    for (const Case& c : SyntheticCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.outline.size(), 1u);
        const Review full = ReviewOutline(c.image, c.roi, c.outline, ReviewMode::kFull);
        const Review fast = ReviewOutline(c.image, c.roi, c.outline, ReviewMode::kFast);
        EXPECT_EQ(full.mode, ReviewMode::kFull);
        EXPECT_EQ(fast.mode, ReviewMode::kFast);
        EXPECT_GE(full.signals.stability, 0.0);
        EXPECT_EQ(fast.signals.stability, -1.0);
        if (!c.wrong) {
            cleanScore = full.score;
            EXPECT_LT(full.score, 0.05);
            EXPECT_LT(fast.score, 0.05);
            EXPECT_FALSE(full.flag);
            EXPECT_FALSE(fast.flag);
            EXPECT_TRUE(full.reasons.empty());
            continue;
        }
        EXPECT_TRUE(full.flag) << full.score;
        EXPECT_GT(full.score, 10 * cleanScore);
        EXPECT_TRUE(Names(full, c.reason));
        EXPECT_EQ(fast.flag, c.fastSees) << fast.score;
    }
}

// No outline, and the one point the library returns when it finds no region
// (the rectangle's corner), score 1; another single point is reviewed.
TEST(Review, NoOutlineOrNoRegionIsFlagged) {
    const cv::Mat flat = Scan(kSize, cv::Mat::zeros(kSize, CV_8UC1));
    const cv::Rect roi(10, 10, 80, 60);
    for (const ReviewMode mode : {ReviewMode::kFull, ReviewMode::kFast}) {
        const Review none = ReviewOutline(flat, roi, {}, mode);
        EXPECT_EQ(none.score, 1.0);
        EXPECT_TRUE(none.flag);
        EXPECT_EQ(none.reasons, std::vector<ReviewReason>{ReviewReason::kNoOutline});
        EXPECT_EQ(JoinedReasons(none, "; "), "no outline found");
        const Review corner = ReviewOutline(flat, roi, {roi.tl()}, mode);
        EXPECT_EQ(corner.score, 1.0);
        EXPECT_EQ(corner.reasons, std::vector<ReviewReason>{ReviewReason::kNoOutline});
        const Review point = ReviewOutline(flat, roi, {roi.tl() + cv::Point(5, 5)}, mode);
        EXPECT_EQ(point.signals.solidity, 1.0);
        EXPECT_LT(point.score, 1.0);
    }
}

TEST(Review, ModeNamesReadBack) {
    for (const ReviewMode mode : {ReviewMode::kFull, ReviewMode::kFast})
        EXPECT_EQ(ParseReviewMode(ReviewModeName(mode)), mode);
    EXPECT_EQ(ParseReviewMode("Full"), std::nullopt);
    EXPECT_EQ(ParseReviewMode(""), std::nullopt);
}

TEST(Review, ShiftedRectanglesStayInsideTheImage) {
    const cv::Size image(200, 100);
    struct Row {
        cv::Rect roi;
        std::vector<cv::Rect> shifted;  // left, right, up, down
    } rows[] = {
        // 8 % of 50 x 25: 4 and 2 pixels.
        {{60, 40, 50, 25}, {{56, 40, 50, 25}, {64, 40, 50, 25}, {60, 38, 50, 25}, {60, 42, 50, 25}}},
        // At the top-left corner: pushed back in, so not moved left or up.
        {{0, 0, 50, 25}, {{0, 0, 50, 25}, {4, 0, 50, 25}, {0, 0, 50, 25}, {0, 2, 50, 25}}},
        // As wide as the image; a small rectangle moves at least one pixel.
        {{0, 50, 200, 10}, {{0, 50, 200, 10}, {0, 50, 200, 10}, {0, 49, 200, 10}, {0, 51, 200, 10}}},
        {{150, 90, 5, 10}, {{149, 90, 5, 10}, {151, 90, 5, 10}, {150, 89, 5, 10}, {150, 90, 5, 10}}},
    };
    for (const Row& row : rows) EXPECT_EQ(ShiftedRectangles(row.roi, image), row.shifted) << row.roi;
}

TEST(Review, ColourAndPaddedImagesReviewAsTheirGreyLevels) {
    const Case c = SyntheticCases()[0];
    const Review grey = ReviewOutline(c.image, c.roi, c.outline, ReviewMode::kFull);
    cv::Mat colour;
    cv::cvtColor(c.image, colour, cv::COLOR_GRAY2BGR);
    cv::Mat padded(c.image.rows, c.image.cols + 7, CV_8UC1, cv::Scalar(0));
    c.image.copyTo(padded.colRange(0, c.image.cols));
    for (const cv::Mat& image : {colour, cv::Mat(padded.colRange(0, c.image.cols))}) {
        const Review r = ReviewOutline(image, c.roi, c.outline, ReviewMode::kFull);
        EXPECT_EQ(r.score, grey.score);
        EXPECT_EQ(r.signals.stability, grey.signals.stability);
    }
}

TEST(Review, SameResultsFromConcurrentThreads) {
    const std::vector<Case> cases = SyntheticCases();
    std::vector<Review> alone;
    for (const Case& c : cases) alone.push_back(ReviewOutline(c.image, c.roi, c.outline, ReviewMode::kFull));
    constexpr int kThreads = 4;
    std::vector<std::vector<Review>> together(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& c = cases[(i + t) % cases.size()];
                    together[t].push_back(ReviewOutline(c.image, c.roi, c.outline, ReviewMode::kFull));
                }
        });
    for (std::thread& t : pool) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < together[t].size(); ++k) {
            const Review& expected = alone[(k % cases.size() + t) % cases.size()];
            const Review& got = together[t][k];
            EXPECT_EQ(got.score, expected.score);
            EXPECT_EQ(got.signals.solidity, expected.signals.solidity);
            EXPECT_EQ(got.signals.separability, expected.signals.separability);
            EXPECT_EQ(got.signals.contrast, expected.signals.contrast);
            EXPECT_EQ(got.signals.stability, expected.signals.stability);
            EXPECT_EQ(got.reasons, expected.reasons);
        }
}

// A flagged outline is drawn dashed, white gaps on it, with the reasons above
// the rectangle; an outline that passes is left as drawn.
TEST(Review, OverlayMarksOnlyAFlaggedOutline) {
    const std::vector<cv::Point> outline = Boundary(Disc({120, 100}, 30));
    const cv::Rect roi(84, 64, 72, 72);
    const cv::Mat drawn(kSize, CV_8UC3, cv::Scalar(90, 90, 90));
    Review passed;
    passed.flag = false;
    passed.score = 0.01;
    Review flagged;
    flagged.score = 0.83;
    flagged.reasons = {ReviewReason::kIrregularOutline};
    for (const Review& review : {passed, flagged}) {
        cv::Mat overlay = drawn.clone();
        DrawReviewDashes(overlay, outline, review, 2);
        DrawReviewLabel(overlay, roi, outline, review, 2);
        cv::Mat white, onOutline = cv::Mat::zeros(kSize, CV_8UC1);
        cv::inRange(overlay, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
        cv::polylines(onOutline, std::vector<std::vector<cv::Point>>{outline}, true, cv::Scalar(255), 1);
        const int gaps = cv::countNonZero(white & onOutline);
        const cv::Mat above = overlay(cv::Rect(0, 0, kSize.width, roi.y));
        const int label = cv::countNonZero(cv::Mat(cv::abs(above - cv::Scalar(90, 90, 90))).reshape(1) != 0);
        if (!review.flag) {
            EXPECT_EQ(cv::countNonZero(cv::Mat(overlay != drawn).reshape(1)), 0);
            continue;
        }
        // About half the outline is gaps; the label sits above the rectangle.
        EXPECT_GT(gaps, static_cast<int>(outline.size()) / 3);
        EXPECT_LT(gaps, static_cast<int>(outline.size()) * 2 / 3 + 10);
        EXPECT_GT(label, 100);
    }
}

// The label of a flagged outline stays whole inside the image, wrapped to
// its width, and off the outline and the diameters' labels wherever there
// is room: a rectangle at each edge, on a wide and on a narrow image.
TEST(Review, OverlayLabelWrapsInsideTheImageAndKeepsOffTheOutline) {
    Review flagged;
    flagged.score = 0.83;
    flagged.reasons = {ReviewReason::kIrregularOutline, ReviewReason::kGreyLevelsNotSeparated,
                       ReviewReason::kUnstable};
    const struct {
        cv::Size image;
        cv::Point centre;  // of the outline, a disc of radius 30
        int roiShift;      // rows the rectangle (6 pixels wider than the disc) lies below it
    } cases[] = {
        {{400, 300}, {200, 150}, 0},   // room above
        {{400, 300}, {36, 36}, 0},     // at the top-left corner: below it
        {{400, 300}, {364, 264}, 0},   // at the bottom-right corner: above it
        {{400, 300}, {200, 40}, 0},    // at the top edge
        {{400, 300}, {200, 260}, 0},   // at the bottom edge
        {{400, 300}, {200, 150}, 40},  // a user's outline out of the rectangle's top: not above
        {{160, 300}, {80, 200}, 0},    // an image narrower than one line of the label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " centre " << c.centre << " shift " << c.roiShift);
        cv::Mat disc = cv::Mat::zeros(c.image, CV_8UC1);
        cv::circle(disc, c.centre, 30, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(disc, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        const std::vector<cv::Point>& outline = contours.at(0);
        const cv::Rect roi = cv::Rect(c.centre + cv::Point(-36, c.roiShift - 36), cv::Size(73, 73)) &
                             cv::Rect(cv::Point(), c.image);
        const cv::Rect diameterLabel(c.centre.x + 32, c.centre.y - 6, 40, 14);
        cv::Mat overlay(c.image, CV_8UC3, cv::Scalar(90, 90, 90));
        const cv::Rect box = DrawReviewLabel(overlay, roi, outline, flagged, 2, {diameterLabel});
        ASSERT_FALSE(box.empty());
        EXPECT_EQ(box & cv::Rect(cv::Point(), c.image), box);
        // The text is all inside the box (nothing cut off at the image's edge).
        cv::Mat text;
        cv::inRange(overlay, cv::Scalar(200, 200, 200), cv::Scalar(255, 255, 255), text);
        cv::Mat outside = text.clone();
        outside(box).setTo(0);
        cv::polylines(outside, std::vector<std::vector<cv::Point>>{outline}, true, cv::Scalar(0), 3);
        EXPECT_EQ(cv::countNonZero(outside), 0);
        EXPECT_GT(cv::countNonZero(text(box)), 200);
        // Three reasons and the score do not fit one line of these images.
        EXPECT_GT(box.height, 30);
        for (const cv::Point& p : outline) ASSERT_FALSE(box.contains(p)) << p;
        EXPECT_TRUE((box & diameterLabel).empty());
    }
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

// The fit of the score's constants reads the recorded signals table; its
// rows must be what the code measures now. Every 50th row (of 2450), each
// rerun from its recorded rectangle.
TEST(Review, RecordedSignalsTableIsWhatTheCodeMeasures) {
    LESION_REQUIRE_CORPUS();
    std::map<std::string, test::CorpusCase> corpus;
    for (const test::CorpusCase& c : test::LoadCorpus()) corpus[c.name] = c;
    std::ifstream table(LESION_REVIEW_SIGNALS_TABLE);
    ASSERT_TRUE(table) << LESION_REVIEW_SIGNALS_TABLE;
    std::string line;
    std::getline(table, line);
    const std::vector<std::string> header = Split(line);
    int checked = 0;
    for (int row = 0; std::getline(table, line); ++row) {
        if (row % 50 != 0) continue;
        std::map<std::string, std::string> f;
        const std::vector<std::string> values = Split(line);
        for (std::size_t i = 0; i < header.size() && i < values.size(); ++i) f[header[i]] = values[i];
        SCOPED_TRACE(f["case"] + " at margin " + f["margin_pct"]);
        ASSERT_EQ(f["status"], "ok");
        const cv::Mat image = test::ReadGrey(corpus.at(f["case"]).imagePath);
        const cv::Rect roi(std::stoi(f["roi_x"]), std::stoi(f["roi_y"]), std::stoi(f["roi_w"]), std::stoi(f["roi_h"]));
        const std::vector<cv::Point> outline = LibraryOutline(image, roi);
        ASSERT_EQ(std::to_string(outline.size()), f["points"]);
        const ReviewSignals s = MeasureOutlineSignals(image, roi, outline);
        EXPECT_NEAR(s.solidity, std::stod(f["review_solidity"]), 1e-6);
        EXPECT_NEAR(s.separability, std::stod(f["review_separability"]), 1e-6);
        EXPECT_NEAR(s.contrast, std::stod(f["review_contrast"]), 1e-6);
        EXPECT_NEAR(OutlineStability(image, roi, outline), std::stod(f["review_stability"]), 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, 49);
}

}  // namespace
}  // namespace lesion::host

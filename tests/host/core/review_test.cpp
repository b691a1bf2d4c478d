// The review of an outline: scores on synthetic scans whose answer is known,
// the exact score, flag and reasons of fixed signals, the ellipse fit of
// known shapes, the pixels it reads, the same results from any number of
// threads, and the recorded signals table (the input of the constants' fit)
// against what the code measures on the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "review_overlay.hpp"
#include "review_score.hpp"
#include "review_signals.hpp"
#include "support/review_scans.hpp"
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
    bool wrong;                                      // the outline is not the lesion's
    ReviewReason reason = ReviewReason::kNoOutline;  // named among the reasons when wrong
};

std::vector<Case> SyntheticCases() {
    std::vector<Case> cases;
    const cv::Mat disc = Scan(kSize, Disc({120, 100}, 30));
    const cv::Rect discRoi(84, 64, 72, 72);
    cases.push_back({"clean disc, the library's outline", disc, discRoi, LibraryOutline(disc, discRoi), false});

    // Two lobes 10 pixels apart; the outline takes the left one: a clean disc
    // that fits the rectangle drawn around both poorly.
    const cv::Mat lobes = Scan(kSize, Disc({90, 100}, 24) | Disc({150, 100}, 24));
    cases.push_back({"one of two lobes", lobes, {55, 66, 130, 68}, Boundary(Disc({90, 100}, 24)), true,
                     ReviewReason::kOutlineUnlikeRectangle});

    // A dark speck too small to outline: the library outlines speckle.
    const cv::Mat speck = Scan(kSize, Disc({120, 100}, 2));
    const cv::Rect speckRoi(80, 64, 80, 72);
    cases.push_back({"speck on a flat field", speck, speckRoi, LibraryOutline(speck, speckRoi), true,
                     ReviewReason::kLowContrast});

    const cv::Mat flat = Scan(kSize, cv::Mat::zeros(kSize, CV_8UC1));
    cases.push_back({"rectangle without contrast", flat, speckRoi, LibraryOutline(flat, speckRoi), true,
                     ReviewReason::kLowContrast});

    // The lesion goes on past a small outline around its darker core.
    cv::Mat cored = Scan(kSize, Disc({120, 100}, 36));
    cv::subtract(cored, cv::Scalar(20), cored, Disc({120, 100}, 20));
    cases.push_back({"the core of a lesion", cored, {82, 62, 76, 76}, Boundary(Disc({120, 100}, 20)), true,
                     ReviewReason::kDarkPastOutline});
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
        const Review r = ReviewOutline(c.image, c.roi, c.outline);
        if (!c.wrong) {
            cleanScore = r.score;
            EXPECT_LT(r.score, 0.05);
            EXPECT_FALSE(r.flag);
            EXPECT_TRUE(r.reasons.empty());
            continue;
        }
        EXPECT_TRUE(r.flag) << r.score;
        EXPECT_GT(r.score, 10 * cleanScore);
        EXPECT_TRUE(Names(r, c.reason)) << JoinedReasons(r, "; ");
    }
}

// Fixed signals, each given as its mean plus z scales of the model (the
// constants of review_score.cpp: means 0.8529, 0.5997, -0.0199, scales
// 0.0765, 0.1604, 0.0542, weights -1.2094, -0.8518, -0.8711, intercept
// -2.9493, threshold 0.2324), and the exact score, flag and reasons they get.
// A refit of the constants changes the scores here.
ReviewSignals At(double zEllipse, double zSeparability, double zRing, double contrast) {
    ReviewSignals s;
    s.ellipseFit = 0.8529 + zEllipse * 0.0765;
    s.separability = 0.5997 + zSeparability * 0.1604;
    s.ringVsRest = -0.0199 + zRing * 0.0542;
    s.contrast = contrast;
    s.area = 100;
    return s;
}

TEST(Review, FixedSignalsGetTheirScoreFlagAndReasonsInOrder) {
    using R = ReviewReason;
    const double justBelow = std::nextafter(0.02, 0.0);
    const struct Row {
        const char* name;
        ReviewSignals signals;
        double score;
        bool flag;
        std::vector<ReviewReason> reasons;
    } rows[] = {
        {"every signal at its mean", At(0, 0, 0, 0.3), 1.0 / (1.0 + std::exp(2.9493)), false, {}},
        {"just under the threshold", At(-1.44, 0, 0, 0.3), 0.2300969245, false, {}},
        {"just over the threshold", At(-1.46, 0, 0, 0.3), 0.2344098312, true, {R::kOutlineUnlikeRectangle}},
        // Three reasons, strongest first (2.4188, 2.1778, 1.2777 of log-odds):
        // neither the table's order nor its reverse.
        {"three reasons", At(-2, -1.5, -2.5, 0.3), 0.9490661128, true,
         {R::kOutlineUnlikeRectangle, R::kDarkPastOutline, R::kGreyLevelsNotSeparated}},
        // Separability adds 1.2777, under half of what the ellipse fit adds
        // (2.6701): not named; 1.7888 against 2.4188 is.
        {"a signal under half of the strongest", At(-2.2078, -1.5, 0, 0.3), 0.7307661792, true,
         {R::kOutlineUnlikeRectangle}},
        {"a signal over half of the strongest", At(-2, -2.1, 0, 0.3), 0.7787298773, true,
         {R::kOutlineUnlikeRectangle, R::kGreyLevelsNotSeparated}},
        // A signal above its mean lowers the score and is never a reason.
        {"one signal high", At(-3, 2, 0, 0.3), 0.2641129091, true, {R::kOutlineUnlikeRectangle}},
        // The low-contrast rule: at 0.02 the score alone decides; just below,
        // flagged for that alone, the score raised to the threshold.
        {"contrast at the rule's limit", At(0, 0, 0, 0.02), 1.0 / (1.0 + std::exp(2.9493)), false, {}},
        {"contrast just below it", At(0, 0, 0, justBelow), 0.2324, true, {R::kLowContrast}},
        {"contrast just below it, other reasons too", At(-2, -1.5, -2.5, justBelow), 0.9490661128, true,
         {R::kLowContrast}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Review r = ScoreSignals(row.signals);
        EXPECT_NEAR(r.score, row.score, 1e-10);
        EXPECT_EQ(r.flag, row.flag);
        EXPECT_EQ(r.reasons, row.reasons) << JoinedReasons(r, "; ");
    }
}

// The scan built to name three reasons names them, strongest first.
TEST(Review, ThreeReasonScanNamesItsThreeReasons) {
    const test::ReviewScan s = test::ThreeReasonScan();
    const Review r = ReviewOutline(s.image, s.roi, s.outline);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.reasons, (std::vector<ReviewReason>{ReviewReason::kOutlineUnlikeRectangle,
                                                     ReviewReason::kDarkPastOutline,
                                                     ReviewReason::kGreyLevelsNotSeparated}))
        << JoinedReasons(r, "; ");
}

// An outline that is the ellipse of a margin of 0 to 60 % fits the rectangle
// (near 1); one of 90 % is smaller than any ellipse the fit tries.
TEST(Review, EllipseFitOfEllipsesAtKnownMargins) {
    const cv::Rect roi(20, 30, 180, 120);
    const cv::Mat image = Scan(kSize, cv::Mat::zeros(kSize, CV_8UC1));
    for (const int margin : {0, 20, 40, 60, 90}) {
        SCOPED_TRACE(margin);
        const double shrink = 1.0 + 2.0 * margin / 100.0;
        cv::Mat mask = cv::Mat::zeros(kSize, CV_8UC1);
        cv::ellipse(mask, cv::RotatedRect(cv::Point2f(roi.x + (roi.width - 1) / 2.0f, roi.y + (roi.height - 1) / 2.0f),
                                          cv::Size2f(roi.width / shrink, roi.height / shrink), 0.0f),
                    cv::Scalar(255), cv::FILLED);
        const double fit = MeasureOutlineSignals(image, roi, Boundary(mask)).ellipseFit;
        if (margin <= kEllipseMaxMarginPercent)
            EXPECT_GT(fit, 0.97);
        else
            EXPECT_LT(fit, 0.9);
    }
}

// The review reads the rectangle and the ring around the outline alone:
// pixels beyond them change nothing.
TEST(Review, PixelsBeyondTheRectangleAndTheRingAreNotRead) {
    const Case c = SyntheticCases()[0];
    const Review before = ReviewOutline(c.image, c.roi, c.outline);
    // The ring is a quarter of the outline's equivalent radius wide, 3
    // pixels at least.
    const int reach = std::max(3, static_cast<int>(std::lround(0.25 * std::sqrt(before.signals.area / CV_PI)))) + 1;
    const cv::Rect read =
        (cv::boundingRect(c.outline) + cv::Size(2 * reach, 2 * reach) - cv::Point(reach, reach)) | c.roi;
    cv::Mat changed = c.image.clone();
    cv::Mat noise(changed.size(), CV_8UC1);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat outside(changed.size(), CV_8UC1, cv::Scalar(255));
    outside(read).setTo(0);
    noise.copyTo(changed, outside);
    const Review after = ReviewOutline(changed, c.roi, c.outline);
    EXPECT_EQ(after.score, before.score);
    EXPECT_EQ(after.signals.separability, before.signals.separability);
    EXPECT_EQ(after.signals.contrast, before.signals.contrast);
    EXPECT_EQ(after.signals.ringVsRest, before.signals.ringVsRest);
    // A pixel of the rectangle does count.
    changed.at<std::uint8_t>(c.roi.y, c.roi.x) = 255;
    EXPECT_NE(ReviewOutline(changed, c.roi, c.outline).signals.ringVsRest, before.signals.ringVsRest);
}

// No outline, and the one point the library returns when it finds no region
// (the rectangle's corner), score 1; another single point is reviewed.
TEST(Review, NoOutlineOrNoRegionIsFlagged) {
    const cv::Mat flat = Scan(kSize, cv::Mat::zeros(kSize, CV_8UC1));
    const cv::Rect roi(10, 10, 80, 60);
    const Review none = ReviewOutline(flat, roi, {});
    EXPECT_EQ(none.score, 1.0);
    EXPECT_TRUE(none.flag);
    EXPECT_EQ(none.reasons, std::vector<ReviewReason>{ReviewReason::kNoOutline});
    EXPECT_EQ(JoinedReasons(none, "; "), "no outline found");
    const Review corner = ReviewOutline(flat, roi, {roi.tl()});
    EXPECT_EQ(corner.score, 1.0);
    EXPECT_EQ(corner.reasons, std::vector<ReviewReason>{ReviewReason::kNoOutline});
    // A point in the corner, outside every ellipse: an outline all the same.
    const Review point = ReviewOutline(flat, roi, {roi.tl() + cv::Point(5, 5)});
    EXPECT_EQ(point.signals.area, 1);
    EXPECT_EQ(point.signals.ellipseFit, 0.0);
    EXPECT_LT(point.score, 1.0);
}

TEST(Review, ColourAndPaddedImagesReviewAsTheirGreyLevels) {
    const Case c = SyntheticCases()[0];
    const Review grey = ReviewOutline(c.image, c.roi, c.outline);
    cv::Mat colour;
    cv::cvtColor(c.image, colour, cv::COLOR_GRAY2BGR);
    cv::Mat padded(c.image.rows, c.image.cols + 7, CV_8UC1, cv::Scalar(0));
    c.image.copyTo(padded.colRange(0, c.image.cols));
    for (const cv::Mat& image : {colour, cv::Mat(padded.colRange(0, c.image.cols))}) {
        const Review r = ReviewOutline(image, c.roi, c.outline);
        EXPECT_EQ(r.score, grey.score);
        EXPECT_EQ(r.signals.ringVsRest, grey.signals.ringVsRest);
    }
}

TEST(Review, SameResultsFromConcurrentThreads) {
    const std::vector<Case> cases = SyntheticCases();
    std::vector<Review> alone;
    for (const Case& c : cases) alone.push_back(ReviewOutline(c.image, c.roi, c.outline));
    constexpr int kThreads = 4;
    std::vector<std::vector<Review>> together(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& c = cases[(i + t) % cases.size()];
                    together[t].push_back(ReviewOutline(c.image, c.roi, c.outline));
                }
        });
    for (std::thread& t : pool) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < together[t].size(); ++k) {
            const Review& expected = alone[(k % cases.size() + t) % cases.size()];
            const Review& got = together[t][k];
            EXPECT_EQ(got.score, expected.score);
            for (const ReviewSignalRow& row : kReviewSignalTable)
                EXPECT_EQ(got.signals.*row.member, expected.signals.*row.member) << row.name;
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
    flagged.reasons = {ReviewReason::kOutlineUnlikeRectangle};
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
    flagged.reasons = {ReviewReason::kOutlineUnlikeRectangle, ReviewReason::kGreyLevelsNotSeparated,
                       ReviewReason::kDarkPastOutline};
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

// The fit of the score's constants reads the recorded signals table; its
// rows must be what the code measures now. Every 50th row (of 2450), each
// rerun from its recorded rectangle.
TEST(Review, RecordedSignalsTableIsWhatTheCodeMeasures) {
    LESION_REQUIRE_CORPUS();
    std::map<std::string, test::CorpusCase> corpus;
    for (const test::CorpusCase& c : test::LoadCorpus()) corpus[c.name] = c;
    const auto rows = test::ReadTableRows(LESION_REVIEW_SIGNALS_TABLE);
    int checked = 0;
    for (std::size_t row = 0; row < rows.size(); row += 50) {
        std::map<std::string, std::string> f = rows[row];
        SCOPED_TRACE(f["case"] + " at margin " + f["margin_pct"]);
        ASSERT_EQ(f["status"], "ok");
        const cv::Mat image = test::ReadGrey(corpus.at(f["case"]).imagePath);
        const cv::Rect roi(std::stoi(f["roi_x"]), std::stoi(f["roi_y"]), std::stoi(f["roi_w"]), std::stoi(f["roi_h"]));
        const std::vector<cv::Point> outline = LibraryOutline(image, roi);
        ASSERT_EQ(std::to_string(outline.size()), f["points"]);
        const ReviewSignals s = MeasureOutlineSignals(image, roi, outline);
        for (const ReviewSignalRow& signal : kReviewSignalTable)
            EXPECT_NEAR(s.*signal.member, std::stod(f.at(std::string("review_") + signal.name)), 1e-6) << signal.name;
        ++checked;
    }
    EXPECT_EQ(checked, 49);
}

}  // namespace
}  // namespace lesion::host

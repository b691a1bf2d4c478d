// Dice and IoU of known regions.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "overlap_score.hpp"

namespace {

using lesion::host::FillOutline;
using lesion::host::ScoreMasks;
using lesion::host::ScoreOutline;

// `r` must lie inside the 40 x 40 image, as OpenCV rejects a view reaching past the matrix;
// `value` lets a case put the mask on either side of the foreground threshold.
cv::Mat Square(cv::Rect r, int value = 255) {
    cv::Mat m = cv::Mat::zeros(40, 40, CV_8UC1);
    m(r).setTo(value);
    return m;
}

struct ScoreCase {
    const char* name;
    cv::Mat ours;
    cv::Mat expert;
    double dice;
    double iou;
};

TEST(OverlapScore, KnownRegions) {
    const cv::Mat empty = cv::Mat::zeros(40, 40, CV_8UC1);
    // Dice is twice the shared pixels over the sum of both areas, IoU the shared pixels over the
    // union: the half overlap shares 50 pixels of two 100s, so 100 / 200 and 50 / 150. Two empty
    // masks would give 0 / 0 and count as full agreement.
    const ScoreCase cases[] = {
        {"identical", Square({5, 5, 10, 10}), Square({5, 5, 10, 10}), 1.0, 1.0},
        {"half overlap", Square({0, 0, 10, 10}), Square({5, 0, 10, 10}), 0.5, 1.0 / 3.0},
        {"disjoint", Square({0, 0, 5, 5}), Square({20, 20, 5, 5}), 0.0, 0.0},
        {"both empty", empty, empty, 1.0, 1.0},
        {"ours empty", empty, Square({0, 0, 5, 5}), 0.0, 0.0},
        // The expert mask is foreground above 127 only.
        {"expert at 127", Square({0, 0, 5, 5}), Square({0, 0, 5, 5}, 127), 0.0, 0.0},
        {"expert at 128", Square({0, 0, 5, 5}), Square({0, 0, 5, 5}, 128), 1.0, 1.0},
    };
    for (const ScoreCase& c : cases) {
        const auto s = ScoreMasks(c.ours, c.expert);
        EXPECT_DOUBLE_EQ(s.dice, c.dice) << c.name;
        EXPECT_DOUBLE_EQ(s.iou, c.iou) << c.name;
    }
}

TEST(OverlapScore, OutlineIsFilledBoundaryIncluded) {
    // The boundary pixels of the 10 x 10 square at (5, 5), walked as a contour.
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(Square({5, 5, 10, 10}), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(contours.size(), 1u);
    const cv::Mat filled = FillOutline(contours[0], {40, 40});
    // The 36 contour points and the 64 pixels they enclose.
    EXPECT_EQ(cv::countNonZero(filled), 100);
    // The count alone would also pass for a shifted square, so the position is compared too.
    EXPECT_EQ(cv::countNonZero(filled != Square({5, 5, 10, 10})), 0);
    EXPECT_DOUBLE_EQ(ScoreOutline(contours[0], Square({5, 5, 10, 10})).dice, 1.0);
    EXPECT_EQ(cv::countNonZero(FillOutline({}, {40, 40})), 0);
}

}  // namespace

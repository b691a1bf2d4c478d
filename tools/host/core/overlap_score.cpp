/*
 * Rasterises an outline to the size of the expert mask, then scores the two regions by counting
 * pixels.
 */
#include "overlap_score.hpp"

#include <opencv2/imgproc.hpp>

namespace lesion::host {

cv::Mat FillOutline(const std::vector<cv::Point>& outline, cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    if (!outline.empty()) {
        const std::vector<std::vector<cv::Point>> contours{outline};
        cv::drawContours(mask, contours, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    }
    return mask;
}

OverlapScore ScoreMasks(const cv::Mat& ours, const cv::Mat& expertMask) {
    CV_Assert(ours.type() == CV_8UC1 && expertMask.type() == CV_8UC1);
    CV_Assert(ours.size() == expertMask.size());
    // The two masks have different thresholds: a pixel of 100 is foreground in `ours` but
    // background in `expertMask`.
    const cv::Mat a = ours != 0;
    const cv::Mat b = expertMask > 127;
    const double both = cv::countNonZero(a & b);
    const double either = cv::countNonZero(a | b);
    const double sizes = static_cast<double>(cv::countNonZero(a)) + cv::countNonZero(b);
    // Keeps 0/0 out of the divisions below. With regions of 100 and 60 pixels sharing 40, Dice is
    // 80/160 = 0.5 and IoU 40/120 = 0.33.
    if (either == 0) return {1.0, 1.0};
    return {2.0 * both / sizes, both / either};
}

OverlapScore ScoreOutline(const std::vector<cv::Point>& outline, const cv::Mat& expertMask) {
    return ScoreMasks(FillOutline(outline, expertMask.size()), expertMask);
}

}  // namespace lesion::host

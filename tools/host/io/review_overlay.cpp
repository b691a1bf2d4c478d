#include "review_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

namespace lesion::host {

namespace {

const cv::Scalar kGapColour(255, 255, 255);
const cv::Scalar kLabelBackground(0, 0, 0);
// Dashes and gaps of this many outline points (a pixel or so each).
constexpr std::size_t kDash = 6;

}  // namespace

void DrawReview(cv::Mat& overlay, cv::Rect roi, const std::vector<cv::Point>& outline, const Review& review,
                int thickness) {
    CV_Assert(overlay.type() == CV_8UC3);
    if (!review.flag) return;
    for (std::size_t start = kDash; start < outline.size(); start += 2 * kDash) {
        const std::size_t stop = std::min(outline.size(), start + kDash + 1);
        const std::vector<cv::Point> gap(outline.begin() + static_cast<std::ptrdiff_t>(start),
                                         outline.begin() + static_cast<std::ptrdiff_t>(stop));
        cv::polylines(overlay, std::vector<std::vector<cv::Point>>{gap}, false, kGapColour, thickness, cv::LINE_AA);
    }

    std::string text = "review: " + JoinedReasons(review, ", ");
    char score[32];
    std::snprintf(score, sizeof score, " (score %.2f)", review.score);
    text += score;
    const double fontScale = std::max(0.45, std::max(overlay.cols, overlay.rows) / 1400.0);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, 1, &baseline);
    const int pad = 3;
    const int above = roi.y - thickness - pad - baseline;
    const int textY = above - size.height >= 0 ? above : roi.y + thickness + pad + size.height;
    const int textX = std::clamp(roi.x, 0, std::max(0, overlay.cols - size.width));
    cv::rectangle(overlay, cv::Point(textX - pad, textY - size.height - pad),
                  cv::Point(textX + size.width + pad, textY + baseline + pad), kLabelBackground, cv::FILLED);
    cv::putText(overlay, text, cv::Point(textX, textY), cv::FONT_HERSHEY_SIMPLEX, fontScale, kGapColour, 1,
                cv::LINE_AA);
}

}  // namespace lesion::host

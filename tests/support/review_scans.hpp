// A scan whose review names three reasons, in an order that is neither the
// signal table's nor its reverse: the host layer's, the C API's and Python's
// tests (python/tests/test_review.py builds the same pixels) check the
// reasons in order on it. Header-only.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lesion::test {

struct ReviewScan {
    cv::Mat image;  // 8-bit grey
    cv::Rect roi;
    std::vector<cv::Point> outline;
};

// Horizontal bands 16 rows high, grey 30 and 140 (so that the rectangle's
// grey levels split poorly by any one region); a square of side 49 at grey
// 56 around a square of side 35 at grey 50, both centred at (115, 95), in
// the rectangle (40, 40) 150 x 110. The outline is the inner square's border
// (clockwise from its top-left corner): small for the rectangle (it does not
// fit it), its grey levels not separated from the rest, the dark square
// going on past it.
inline ReviewScan ThreeReasonScan() {
    ReviewScan s;
    s.image.create(200, 240, CV_8UC1);
    for (int y = 0; y < s.image.rows; ++y) s.image.row(y).setTo((y / 16) % 2 == 1 ? 140 : 30);
    s.image(cv::Rect(91, 71, 49, 49)).setTo(56);
    s.image(cv::Rect(98, 78, 35, 35)).setTo(50);
    s.roi = cv::Rect(40, 40, 150, 110);
    for (int x = 98; x < 132; ++x) s.outline.emplace_back(x, 78);
    for (int y = 78; y < 112; ++y) s.outline.emplace_back(132, y);
    for (int x = 132; x > 98; --x) s.outline.emplace_back(x, 112);
    for (int y = 112; y > 78; --y) s.outline.emplace_back(98, y);
    return s;
}

}  // namespace lesion::test

// Small masks written as text, one string a row: '.' is 0, '#' is 255 and a
// digit d is the value d.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion::test {

inline cv::Mat MaskFromText(const std::vector<std::string>& rows) {
    cv::Mat mask(static_cast<int>(rows.size()), static_cast<int>(rows.at(0).size()), CV_8UC1);
    for (int r = 0; r < mask.rows; ++r) {
        for (int c = 0; c < mask.cols; ++c) {
            const char ch = rows[r].at(c);
            mask.at<uchar>(r, c) = ch == '.' ? 0 : ch == '#' ? 255 : static_cast<uchar>(ch - '0');
        }
    }
    return mask;
}

// Every rectangle filled with `value` on a zero mask of `size`.
inline cv::Mat MaskWithRects(cv::Size size, const std::vector<cv::Rect>& rects, int value = 255) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (const cv::Rect& r : rects) mask(r).setTo(value);
    return mask;
}

}  // namespace lesion::test

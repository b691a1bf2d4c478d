// Runs the library on an image the way a host does: through ContourDetectKRV,
// with a buffer of roi.width * roi.height points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

struct LibraryOutline {
    std::int32_t result = 0;        // what ContourDetectKRV returned (0: no outline)
    std::vector<cv::Point> points;  // the `result` points written, image coordinates
    double milliseconds = 0.0;      // wall time of the call alone
};

// Why the library cannot take `image`'s pixels: "" when they are 8-bit with
// 1, 3 or 4 channels, else a sentence saying what they are.
std::string PixelTypeRefusal(const cv::Mat& image);

// Throws InputError unless `roi` has a positive size and lies inside an image
// of `imageSize`; the message names the rectangle and the image size.
void CheckRoiInsideImage(cv::Rect roi, cv::Size imageSize);

// Calls ContourDetectKRV on `image` (CV_8U, 1, 3 or 4 channels, any step: a
// padded image is copied to a continuous one first) and `roi`, timing the
// call. Throws InputError when the image type or the rectangle is unfit,
// including a rectangle the library refuses for its working size (the
// message says why); a library result of 0 is returned, not thrown.
LibraryOutline OutlineWithLibrary(const cv::Mat& image, cv::Rect roi);

}  // namespace lesion::host

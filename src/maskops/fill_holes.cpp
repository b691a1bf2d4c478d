#include <opencv2/imgproc.hpp>

#include "maskops/maskops.hpp"

namespace lesion {

// Input: 8-bit single-channel mask, 0 background, any non-zero foreground.
// Output: same size and type, 255 for foreground and for every background
// pixel that no 4-connected path of background joins to the outside of the
// image, 0 for the rest. A zero frame around a copy of the mask lets the
// fill pass round regions that touch the border; border pixels are never
// holes. Diagonal contacts close a wall, since the fill does not pass them.
void FillHoles(const cv::Mat& mask, cv::Mat& out) {
    const cv::Range rows(1, mask.rows + 1);
    const cv::Range cols(1, mask.cols + 1);

    cv::Mat padded = cv::Mat::zeros(mask.rows + 2, mask.cols + 2, mask.type());
    mask.copyTo(padded(rows, cols));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(255), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    const cv::Mat reached = padded(rows, cols).clone();

    // Reached background: 0 | ~255 = 0; hole: 0 | ~0 = 255; foreground v:
    // v | ~v = 255. Element-wise, so `out` may be `mask`'s own pixels.
    out = mask | ~reached;
}

}  // namespace lesion

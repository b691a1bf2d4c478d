#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

// result(y, x) = sum over i, j of kernel(i, j) * image(y + kh/2 - i, x + kw/2 - j),
// with every image value outside the image read as 0: the central, image-sized
// part of the full 2-D convolution. Any kernel size of at least 1 x 1; for an
// even size the centre is the element just before the middle. `result` is
// reused when it already has the image's size and depth.
void Conv2Same(const cv::Mat& image, const cv::Mat& kernel, cv::Mat& result) {
    // filter2D reads the parent's pixels past the edges of a view, and picks
    // its direct or its Fourier summation by whether the source is a view, so
    // it only ever sees a whole matrix: the border stays zero and the sums
    // are those of a whole image of the same pixels, to the last bit.
    const cv::Mat source =
        (image.isSubmatrix() || !image.isContinuous()) ? image.clone() : image;

    cv::Mat mirrored;
    cv::flip(kernel, mirrored, -1);
    const cv::Point anchor(mirrored.cols - mirrored.cols / 2 - 1,
                           mirrored.rows - mirrored.rows / 2 - 1);

    cv::filter2D(source, result, source.depth(), mirrored, anchor, 0.0,
                 cv::BORDER_CONSTANT);
}

cv::Mat Conv2Same(const cv::Mat& image, const cv::Mat& kernel) {
    cv::Mat result;
    Conv2Same(image, kernel, result);
    return result;
}

}  // namespace lesion

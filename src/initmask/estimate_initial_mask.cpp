#include <opencv2/imgproc.hpp>

#include "common/method_constants.hpp"
#include "initmask/initmask.hpp"

namespace lesion {

// Centre (W / 2, H / 2) in integer division; spans from single-precision
// quotients truncated towards zero (the float rounding decides cases such as
// H = 48, where 48 * 0.9f / 1.6f falls just below 27).
PriorGeometry PriorGeometryForSize(int cols, int rows) {
    const float width = static_cast<float>(cols);
    const float height = static_cast<float>(rows);
    PriorGeometry geometry;
    geometry.centre = cv::Point(cols / 2, rows / 2);
    geometry.spanX = static_cast<int>(width / kPriorSpanDivisor) + kPriorSpanPadding;
    geometry.spanY =
        static_cast<int>((height * kPriorHeightFactor) / kPriorSpanDivisor) + kPriorSpanPadding;
    return geometry;
}

// Input: the 8-bit working image. The map is
// 255 * normalised((1 - image / max) * prior), so dark pixels near the middle
// are highest and the brightest grey level maps to 0. The mask is Otsu's
// threshold of the map (values strictly above the threshold become 255)
// closed with a 5x5 ellipse. A uniform image divides 0 by 0 in a
// normalisation; the NaNs saturate to 0 in the 8-bit conversion, so map and
// mask come out all zero.
InitialEstimate EstimateInitialMask(const cv::Mat& workingImage) {
    const PriorGeometry geometry = PriorGeometryForSize(workingImage.cols, workingImage.rows);

    // Subtracted in place: OpenCV picks its form of 1 - M by whether the
    // destination is M itself, and the outlines were recorded with this one.
    cv::Mat intensity = NormalizeByMax(workingImage);
    intensity = 1.0 - intensity;
    const cv::Mat prior =
        GaussianPriorMap(workingImage.size(), geometry.centre, geometry.spanX, geometry.spanY);
    const cv::Mat product = prior.mul(intensity, 1.0);

    InitialEstimate estimate;
    cv::convertScaleAbs(NormalizeByMax(product), estimate.priorMap, 255.0, 0.0);

    cv::threshold(estimate.priorMap, estimate.mask, 0.0, 255.0,
                  cv::THRESH_BINARY | cv::THRESH_OTSU);
    const cv::Mat element = cv::getStructuringElement(
        cv::MORPH_ELLIPSE, cv::Size(kInitialMaskClosing, kInitialMaskClosing), cv::Point(-1, -1));
    cv::morphologyEx(estimate.mask, estimate.mask, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return estimate;
}

}  // namespace lesion

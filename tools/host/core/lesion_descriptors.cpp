/*
 * Measures a lesion's figures from its outline and image, then reads the descriptors from those
 * figures alone. Keeping the two steps apart lets ReadDescriptors apply the cut-offs to figures
 * from any source.
 */
#include "lesion_descriptors.hpp"

#include <opencv2/imgproc.hpp>

#include "edge_sharpness.hpp"
#include "outline_shape.hpp"
#include "overlap_score.hpp"

namespace lesion::host {

LesionDescriptors ReadDescriptors(const DescriptorFigures& f) {
    LesionDescriptors d;
    d.figures = f;
    d.orientation = f.depthWidthRatio > kNotParallelAbove ? Orientation::kNotParallel : Orientation::kParallel;
    // Solidity is tested first, so an irregular outline stays irregular however round its ellipse
    // is.
    d.shape = f.smoothedSolidity < kIrregularBelow ? Shape::kIrregular
              : f.ellipseAxisRatio >= kRoundFrom   ? Shape::kRound
                                                   : Shape::kOval;
    d.margin = f.edgeSharpness < kNotCircumscribedBelow ? Margin::kNotCircumscribed : Margin::kCircumscribed;
    return d;
}

std::optional<LesionDescriptors> DescribeLesion(const cv::Mat& image, const std::vector<cv::Point>& outline,
                                                const Measurements& m, std::optional<PixelSpacing> spacing) {
    if (m.width_px <= 0 || m.depth_px <= 0) return std::nullopt;
    DescriptorFigures f;
    // Pixels need not be square: a ratio of 1.0 with spacing y = 0.1 and x = 0.05 becomes 2.0.
    // Without a spacing they count as square.
    f.depthWidthRatio = spacing ? m.depth_width_ratio * spacing->y / spacing->x : m.depth_width_ratio;
    const std::vector<cv::Point2d> smoothed = SmoothedOutline(outline);
    f.smoothedSolidity = SmoothedSolidity(smoothed);
    // Clipped to the image because taking a view of the mask outside its bounds throws.
    const cv::Rect box = cv::boundingRect(outline) & cv::Rect(cv::Point(), image.size());
    f.ellipseAxisRatio = EllipseAxisRatio(FillOutline(outline, image.size())(box));
    f.edgeSharpness = EdgeSharpness(image, outline, smoothed, m.area_px);
    return ReadDescriptors(f);
}

int SuspiciousCount(const LesionDescriptors& d) {
    // Each comparison adds 0 or 1, so the count runs from 0 to 3.
    return (d.orientation == Orientation::kNotParallel) + (d.shape == Shape::kIrregular) +
           (d.margin == Margin::kNotCircumscribed);
}

}  // namespace lesion::host

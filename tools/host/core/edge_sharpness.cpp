#include "edge_sharpness.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "evaluation_stats.hpp"

namespace lesion::host {

namespace {

// The Gaussian's radius for 8-bit images (OpenCV's kernel of 3 sigma each
// side) and one pixel for the bilinear neighbour: samples this far inside
// the window never see its border.
constexpr int kWindowMargin = 3 * 2 + 2;

// A copy of its own: OpenCV's bit-exact 8-bit Gaussian runs on a whole
// matrix, not on a view into a larger one (it then takes another route, of
// other bits).
cv::Mat Grey(const cv::Mat& region) {
    if (region.channels() == 1) return region.clone();
    cv::Mat grey;
    cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// The smoothed grey level at (x, y) of `smooth` (CV_8UC1), the point
// clamped to it.
double Bilinear(const cv::Mat& smooth, double x, double y) {
    x = std::clamp(x, 0.0, static_cast<double>(smooth.cols - 1));
    y = std::clamp(y, 0.0, static_cast<double>(smooth.rows - 1));
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const int x1 = std::min(x0 + 1, smooth.cols - 1), y1 = std::min(y0 + 1, smooth.rows - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = (1.0 - fx) * smooth.at<std::uint8_t>(y0, x0) + fx * smooth.at<std::uint8_t>(y0, x1);
    const double bottom = (1.0 - fx) * smooth.at<std::uint8_t>(y1, x0) + fx * smooth.at<std::uint8_t>(y1, x1);
    return (1.0 - fy) * top + fy * bottom;
}

}  // namespace

double EdgeSharpness(const cv::Mat& image, const std::vector<cv::Point>& outline,
                     const std::vector<cv::Point2d>& smoothed, int area) {
    CV_Assert(image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3 || image.channels() == 4));
    CV_Assert(smoothed.size() == outline.size());
    const std::size_t n = outline.size();
    if (n < 3 || area <= 0) return 0.0;
    const int reach =
        std::max(kMinEdgeReach, static_cast<int>(std::lround(kEdgeReachShare * std::sqrt(area / CV_PI))));
    const int grow = reach + kWindowMargin;
    const cv::Rect window =
        ((cv::boundingRect(outline) + cv::Size(2 * grow, 2 * grow)) - cv::Point(grow, grow)) &
        cv::Rect(cv::Point(), image.size());
    if (window.empty()) return 0.0;
    cv::Mat smooth;
    cv::GaussianBlur(Grey(image(window)), smooth, cv::Size(), kEdgeSigma, kEdgeSigma, cv::BORDER_REPLICATE);

    const std::size_t samples = static_cast<std::size_t>(2 * reach + 1);
    std::vector<double> profiles;
    profiles.reserve(n * samples);
    double rise = 0.0;  // the grey levels after the outline less those before it, over every profile
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2d& before = smoothed[i == 0 ? n - 1 : i - 1];
        const cv::Point2d& after = smoothed[i + 1 == n ? 0 : i + 1];
        const double dx = after.x - before.x, dy = after.y - before.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0) continue;
        // Across the outline; which side it points to does not matter, the
        // rises are taken the way the grey levels rise across the outline.
        const double nx = dy / length, ny = -dx / length;
        for (int t = -reach; t <= reach; ++t) {
            const double value = Bilinear(smooth, outline[i].x - window.x + t * nx, outline[i].y - window.y + t * ny);
            profiles.push_back(value);
            if (t < 0) rise -= value;
            if (t > 0) rise += value;
        }
    }
    if (profiles.empty()) return 0.0;
    const double direction = rise < 0.0 ? -1.0 : 1.0;
    std::vector<double> edges;
    for (std::size_t p = 0; p < profiles.size(); p += samples) {
        double steepest = -1e300;
        for (std::size_t k = 0; k + 1 < samples; ++k)
            steepest = std::max(steepest, direction * (profiles[p + k + 1] - profiles[p + k]));
        edges.push_back(steepest);
    }
    return Median(edges);
}

}  // namespace lesion::host

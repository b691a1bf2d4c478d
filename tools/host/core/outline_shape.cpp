/*
 * Smooths a closed outline and computes two shape figures. SmoothedSolidity compares the area of
 * the smoothed points with that of their convex hull, while EllipseAxisRatio works apart from
 * them, on the second moments of a region mask.
 */
#include "outline_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace lesion::host {

namespace {

// Twice the signed area of a closed polygon.
double TwiceArea(const std::vector<cv::Point2f>& p) {
    double sum = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const cv::Point2f& a = p[i];
        const cv::Point2f& b = p[i + 1 == p.size() ? 0 : i + 1];
        // The sign follows the direction of the points, so callers take the absolute value.
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum;
}

}  // namespace

std::vector<cv::Point2d> SmoothedOutline(const std::vector<cv::Point>& outline) {
    const std::size_t n = outline.size();
    std::size_t width = std::min<std::size_t>(kOutlineSmoothingWidth, n / 2);
    // An odd width centres the window on its point: n = 9 caps it at 4, which becomes 3.
    if (width % 2 == 0) width = width > 0 ? width - 1 : 1;
    std::vector<std::int64_t> x(n), y(n), sumX(n), sumY(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = outline[i].x;
        y[i] = outline[i].y;
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            sumX[i] = sumY[i] = 0;
            for (std::size_t k = 0; k < width; ++k) {
                // Adding n first keeps the unsigned index from wrapping below zero.
                const std::size_t j = (i + n - width / 2 + k) % n;
                sumX[i] += x[j];
                sumY[i] += y[j];
            }
        }
        x.swap(sumX);
        y.swap(sumY);
    }
    // The passes add integers without dividing, so one division by width cubed averages all three.
    const double scale = static_cast<double>(width * width * width);
    std::vector<cv::Point2d> smoothed(n);
    for (std::size_t i = 0; i < n; ++i)
        smoothed[i] = {static_cast<double>(x[i]) / scale, static_cast<double>(y[i]) / scale};
    return smoothed;
}

double SmoothedSolidity(const std::vector<cv::Point2d>& smoothed) {
    if (smoothed.size() < 3) return 0.0;
    std::vector<cv::Point2f> points(smoothed.begin(), smoothed.end());
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    const double hullArea = std::abs(TwiceArea(hull));
    if (hullArea <= 0.0) return 0.0;
    return std::min(1.0, std::abs(TwiceArea(points)) / hullArea);
}

double EllipseAxisRatio(const cv::Mat& region) {
    const cv::Moments m = cv::moments(region, true);
    if (m.m00 <= 0.0) return 0.0;
    const double mean = 0.5 * (m.mu20 + m.mu02);
    const double spread = std::sqrt(0.25 * (m.mu20 - m.mu02) * (m.mu20 - m.mu02) + m.mu11 * m.mu11);
    // Eigenvalues of the moment matrix; axis lengths go with their square roots. With mu20 = 16,
    // mu02 = 4 and mu11 = 0 they are 16 and 4, a ratio of 0.5.
    const double major = mean + spread, minor = std::max(0.0, mean - spread);
    return major > 0.0 ? std::sqrt(minor / major) : 0.0;
}

}  // namespace lesion::host

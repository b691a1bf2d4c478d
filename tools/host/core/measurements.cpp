#include "measurements.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "overlap_score.hpp"

namespace lesion::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct LongAxis {
    cv::Point a, b;  // a is the left end (the upper one of a vertical axis)
};

// The farthest pair of outline points: they are vertices of the outline's
// convex hull, which is small, so every pair of hull points is tried.
LongAxis FindLongAxis(const std::vector<cv::Point>& hull) {
    LongAxis axis{hull.front(), hull.front()};
    std::int64_t best = -1;
    for (std::size_t i = 0; i < hull.size(); ++i)
        for (std::size_t j = i + 1; j < hull.size(); ++j) {
            const std::int64_t dx = hull[j].x - hull[i].x, dy = hull[j].y - hull[i].y;
            const std::int64_t d2 = dx * dx + dy * dy;
            if (d2 > best) {
                best = d2;
                axis = {hull[i], hull[j]};
            }
        }
    if (axis.b.x < axis.a.x || (axis.b.x == axis.a.x && axis.b.y < axis.a.y)) std::swap(axis.a, axis.b);
    return axis;
}

struct Chord {
    double length = 0.0;
    cv::Point2d a, b;
};

// The longest chord of the polygon `outline` perpendicular to the axis a-b.
//
// In the axis's frame (t along it, s across it, both scaled by the axis's
// length so that integer points give integer coordinates and the crossing
// tests are exact) a line t = T meets the polygon's edges at points whose s
// moves linearly with T between vertices; the inside stretches between them
// change length linearly too, so the longest is reached at a vertex's T,
// from one side or the other. Both sides are tried: an edge end at T counts
// as below T (the limit from above) or as at or above it (from below).
//
// A sweep over the vertices' T in increasing order: an edge crosses the
// lines of a run of consecutive levels (with an end at the level counted
// below, from its lower end's level to the one before its upper end's; counted
// above, one level later at both ends), so it joins each side's list of
// crossing edges once and leaves it once, and a level visits only the edges
// that cross it: O(n log n) plus the crossings, two per level for a convex
// outline.
Chord LongestPerpendicularChord(const std::vector<cv::Point>& outline, cv::Point a, cv::Point b) {
    Chord best{0.0, cv::Point2d(a), cv::Point2d(a)};
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = static_cast<double>(dx * dx + dy * dy);
    if (length2 == 0.0 || outline.size() < 2) return best;

    const std::size_t n = outline.size();
    std::vector<std::int64_t> t(n), s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t px = outline[i].x - a.x, py = outline[i].y - a.y;
        t[i] = px * dx + py * dy;
        s[i] = -px * dy + py * dx;
    }
    std::vector<std::int64_t> levels(t);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    const auto levelIndex = [&](std::int64_t value) {
        return static_cast<std::size_t>(std::lower_bound(levels.begin(), levels.end(), value) - levels.begin());
    };

    // Edge i runs from point i to point i + 1. Per side (0: an end at the
    // level counts below it, 1: above), the levels it crosses, by first level.
    struct Crossing {
        std::size_t first, last, edge;
    };
    std::vector<Crossing> spans[2];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        if (t[i] == t[j]) continue;
        const std::size_t low = levelIndex(std::min(t[i], t[j])), high = levelIndex(std::max(t[i], t[j]));
        spans[0].push_back({low, high - 1, i});
        spans[1].push_back({low + 1, high, i});
    }
    for (std::vector<Crossing>& side : spans)
        std::sort(side.begin(), side.end(), [](const Crossing& x, const Crossing& y) { return x.first < y.first; });

    std::vector<const Crossing*> active[2];
    std::size_t joined[2] = {0, 0};
    std::vector<double> crossings;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const std::int64_t at = levels[level];
        for (int side = 0; side < 2; ++side) {
            std::vector<const Crossing*>& edges = active[side];
            edges.erase(std::remove_if(edges.begin(), edges.end(), [&](const Crossing* e) { return e->last < level; }),
                        edges.end());
            while (joined[side] < spans[side].size() && spans[side][joined[side]].first == level)
                edges.push_back(&spans[side][joined[side]++]);
            crossings.clear();
            for (const Crossing* e : edges) {
                const std::size_t i = e->edge, j = i + 1 == n ? 0 : i + 1;
                const double f = static_cast<double>(at - t[i]) / static_cast<double>(t[j] - t[i]);
                crossings.push_back(static_cast<double>(s[i]) + f * static_cast<double>(s[j] - s[i]));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const double chord = (crossings[k + 1] - crossings[k]) / std::sqrt(length2);
                if (chord <= best.length) continue;
                const auto point = [&](double across) {
                    const double u = static_cast<double>(at) / length2, v = across / length2;
                    return cv::Point2d(a.x + u * dx - v * dy, a.y + u * dy + v * dx);
                };
                best = {chord, point(crossings[k]), point(crossings[k + 1])};
            }
        }
    }
    return best;
}

double Distance(cv::Point2d p, cv::Point2d q, double sx, double sy) {
    return std::hypot((q.x - p.x) * sx, (q.y - p.y) * sy);
}

}  // namespace

Measurements MeasureOutline(const std::vector<cv::Point>& outline, cv::Size imageSize,
                            std::optional<PixelSpacing> spacing) {
    Measurements m;
    if (outline.empty()) {
        if (spacing) m.mm = MillimetreMeasurements{};
        return m;
    }
    m.area_px = cv::countNonZero(FillOutline(outline, imageSize));
    m.perimeter_px = outline.size() < 2 ? 0.0 : cv::arcLength(outline, true);

    std::vector<cv::Point> hull;
    cv::convexHull(outline, hull);
    const LongAxis axis = FindLongAxis(hull);
    m.long_axis_endpoints = {axis.a, axis.b};
    m.long_axis_px = std::hypot(static_cast<double>(axis.b.x - axis.a.x),
                                static_cast<double>(axis.b.y - axis.a.y));
    const Chord chord = LongestPerpendicularChord(outline, axis.a, axis.b);
    m.short_axis_px = chord.length;
    m.short_axis_endpoints = {chord.a, chord.b};

    const cv::Rect box = cv::boundingRect(outline) & cv::Rect(cv::Point(0, 0), imageSize);
    if (!box.empty()) {
        m.width_px = box.width - 1;
        m.depth_px = box.height - 1;
        const cv::Point middle(box.x + m.width_px / 2, box.y + m.depth_px / 2);
        m.width_endpoints = {cv::Point(box.x, middle.y), cv::Point(box.x + m.width_px, middle.y)};
        m.depth_endpoints = {cv::Point(middle.x, box.y), cv::Point(middle.x, box.y + m.depth_px)};
    }
    m.depth_width_ratio = box.width > 0 ? static_cast<double>(box.height) / box.width : 0.0;
    if (m.long_axis_px > 0.0) {
        // Rows count downwards: an axis rising to the right has a negative dy.
        double degrees = std::atan2(static_cast<double>(axis.a.y - axis.b.y),
                                    static_cast<double>(axis.b.x - axis.a.x)) * 180.0 / kPi;
        if (degrees <= -90.0) degrees += 180.0;
        m.orientation_deg = degrees;
    }
    if (m.perimeter_px > 0.0) m.circularity = 4.0 * kPi * m.area_px / (m.perimeter_px * m.perimeter_px);
    const int hullArea = cv::countNonZero(FillOutline(hull, imageSize));
    if (hullArea > 0) m.solidity = static_cast<double>(m.area_px) / hullArea;

    if (spacing) {
        const double sx = spacing->x, sy = spacing->y;
        MillimetreMeasurements mm;
        mm.area_mm2 = m.area_px * sx * sy;
        for (std::size_t i = 0; outline.size() > 1 && i < outline.size(); ++i)
            mm.perimeter_mm += Distance(outline[i], outline[(i + 1) % outline.size()], sx, sy);
        mm.long_axis_mm = Distance(axis.a, axis.b, sx, sy);
        mm.short_axis_mm = Distance(chord.a, chord.b, sx, sy);
        mm.width_mm = m.width_px * sx;
        mm.depth_mm = m.depth_px * sy;
        m.mm = mm;
    }
    return m;
}

std::vector<cv::Point> LargestRegionOutline(const cv::Mat& mask) {
    CV_Assert(mask.type() == CV_8UC1);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask != 0, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    std::vector<cv::Point>* largest = nullptr;
    double largestArea = -1.0;
    for (auto& c : contours) {
        const double area = cv::contourArea(c);
        if (area > largestArea || (area == largestArea && c.size() > largest->size())) {
            largest = &c;
            largestArea = area;
        }
    }
    return largest ? std::move(*largest) : std::vector<cv::Point>{};
}

Measurements MeasureMask(const cv::Mat& mask, std::optional<PixelSpacing> spacing) {
    return MeasureOutline(LargestRegionOutline(mask), mask.size(), spacing);
}

std::optional<PixelSpacing> ParsePixelSpacing(const std::string& text) {
    const auto number = [](const std::string& field) -> std::optional<double> {
        // Decimal only: strtod would also take spaces, hex and "infinity".
        if (field.empty() || field.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        if (end != field.c_str() + field.size() || !std::isfinite(value) || value <= 0.0)
            return std::nullopt;
        return value;
    };
    const std::size_t comma = text.find(',');
    const auto x = number(text.substr(0, comma));
    if (!x) return std::nullopt;
    const auto y = comma == std::string::npos ? x : number(text.substr(comma + 1));
    if (!y) return std::nullopt;
    // Every figure must come out finite and, for one pixel, positive: an
    // outline has fewer than 2^64 pixels of area and of length (its sides
    // are ints), and one pixel's length and area must not underflow.
    const double largest = std::numeric_limits<double>::max() / 0x1p64, smallest = std::numeric_limits<double>::min();
    const double pixelArea = *x * *y;
    if (std::max(*x, *y) > largest || pixelArea > largest || std::min(*x, *y) < smallest || pixelArea < smallest)
        return std::nullopt;
    return PixelSpacing{*x, *y};
}

}  // namespace lesion::host

// Measurements of drawn shapes whose answers are known in closed form.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "measurement_fields.hpp"
#include "measurements.hpp"

namespace {

using lesion::host::MeasureMask;
using lesion::host::MeasureOutline;
using lesion::host::Measurements;
using lesion::host::PixelSpacing;

constexpr double kPi = 3.14159265358979323846;
const cv::Size kImage(640, 480);

cv::Mat Ellipse(cv::Point centre, cv::Size halfAxes, double angle) {
    cv::Mat mask = cv::Mat::zeros(kImage, CV_8UC1);
    cv::ellipse(mask, centre, halfAxes, angle, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return mask;
}

double Length(cv::Point2d a, cv::Point2d b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Whether two directions agree as undirected lines, within `degrees`.
bool SameLine(double a, double b, double degrees) {
    const double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d) <= degrees;
}

TEST(Measurements, EllipsesAtSeveralAngles) {
    const struct {
        cv::Size halfAxes;
        double angle;  // cv::ellipse's: clockwise on screen, rows counted downwards
    } cases[] = {{{120, 50}, 0}, {{120, 50}, 30}, {{120, 50}, 45}, {{100, 60}, 90},
                 {{110, 40}, 135}, {{90, 70}, -20}, {{150, 30}, 10}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.halfAxes.width) + "x" +
                                  std::to_string(c.halfAxes.height) + " at " + std::to_string(c.angle);
        const Measurements m = MeasureMask(Ellipse({320, 240}, c.halfAxes, c.angle));
        EXPECT_NEAR(m.long_axis_px, 2.0 * c.halfAxes.width, 1.0) << label;
        EXPECT_NEAR(m.short_axis_px, 2.0 * c.halfAxes.height, 1.0) << label;
        EXPECT_NEAR(Length(m.long_axis_endpoints[0], m.long_axis_endpoints[1]), m.long_axis_px, 1e-9);
        EXPECT_NEAR(Length(m.short_axis_endpoints[0], m.short_axis_endpoints[1]), m.short_axis_px, 1e-9);
        // The diameters are at right angles. (Where the short one crosses
        // the long one is loosely fixed: an ellipse's width hardly changes
        // near its centre.)
        const cv::Point2d l = m.long_axis_endpoints[1] - m.long_axis_endpoints[0];
        const cv::Point2d s = m.short_axis_endpoints[1] - m.short_axis_endpoints[0];
        EXPECT_NEAR(l.dot(s) / (m.long_axis_px * m.short_axis_px), 0.0, 1e-9) << label;
        // Orientation is counted anticlockwise on screen, against cv::ellipse;
        // a drawn ellipse's ends are flat to a pixel, which tilts a rounder
        // one's axis by a few degrees.
        EXPECT_TRUE(SameLine(m.orientation_deg, -c.angle, 3.5)) << label << ": " << m.orientation_deg;
        EXPECT_GT(m.orientation_deg, -90.0) << label;
        EXPECT_LE(m.orientation_deg, 90.0) << label;
        // The drawn ellipse's pixels reach half a pixel past its boundary.
        const double area = kPi * (c.halfAxes.width + 0.5) * (c.halfAxes.height + 0.5);
        EXPECT_NEAR(m.area_px, area, 0.02 * area) << label;
        EXPECT_GT(m.solidity, 0.98) << label;
        EXPECT_LE(m.solidity, 1.0) << label;
        // The extents along the rows and the columns: an ellipse's shadow on
        // each, and never longer than the long axis.
        const double a = c.halfAxes.width, b = c.halfAxes.height, t = c.angle * kPi / 180.0;
        EXPECT_NEAR(m.width_px, 2.0 * std::hypot(a * std::cos(t), b * std::sin(t)), 1.0) << label;
        EXPECT_NEAR(m.depth_px, 2.0 * std::hypot(a * std::sin(t), b * std::cos(t)), 1.0) << label;
        EXPECT_LE(m.width_px, m.long_axis_px) << label;
        EXPECT_LE(m.depth_px, m.long_axis_px) << label;
    }
    // Drawn upright, the extents are the axes exactly; the callipers cross
    // at the box's middle, one along a row, one along a column.
    const Measurements upright = MeasureMask(Ellipse({320, 240}, {100, 60}, 0));
    EXPECT_EQ(upright.width_px, 200);
    EXPECT_EQ(upright.depth_px, 120);
    EXPECT_EQ(upright.width_endpoints[0], cv::Point(220, 240));
    EXPECT_EQ(upright.width_endpoints[1], cv::Point(420, 240));
    EXPECT_EQ(upright.depth_endpoints[0], cv::Point(320, 180));
    EXPECT_EQ(upright.depth_endpoints[1], cv::Point(320, 300));
    // Taller than wide only when standing up.
    EXPECT_NEAR(MeasureMask(Ellipse({320, 240}, {100, 60}, 0)).depth_width_ratio, 121.0 / 201.0, 1e-9);
    EXPECT_NEAR(MeasureMask(Ellipse({320, 240}, {100, 60}, 90)).depth_width_ratio, 201.0 / 121.0, 1e-9);
}

TEST(Measurements, RotatedRectangle) {
    // w x h: the long axis is the diagonal, the widest chord across it runs
    // between the long sides, h * diagonal / w long.
    const double w = 200, h = 80, angle = 25;
    cv::Point2f corners[4];
    cv::RotatedRect({320.0f, 240.0f}, cv::Size2f(w, h), angle).points(corners);
    std::vector<cv::Point> polygon;
    for (const cv::Point2f& p : corners) polygon.emplace_back(cvRound(p.x), cvRound(p.y));
    cv::Mat mask = cv::Mat::zeros(kImage, CV_8UC1);
    cv::fillConvexPoly(mask, polygon, cv::Scalar(255), cv::LINE_8);

    const Measurements m = MeasureMask(mask);
    const double diagonal = std::hypot(w, h);
    EXPECT_NEAR(m.long_axis_px, diagonal, 1.5);
    EXPECT_NEAR(m.short_axis_px, h * diagonal / w, 1.5);
    EXPECT_TRUE(SameLine(m.orientation_deg, -(angle + std::atan2(h, w) * 180.0 / kPi), 1.0)) << m.orientation_deg;
    EXPECT_NEAR(m.area_px, (w + 1) * (h + 1), 0.02 * w * h);
    EXPECT_GT(m.solidity, 0.98);
}

TEST(Measurements, CircularityOfADiskAndOfLongerShapes) {
    cv::Mat disk = cv::Mat::zeros(kImage, CV_8UC1);
    cv::circle(disk, {320, 240}, 100, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    const Measurements round = MeasureMask(disk);
    // The outline is an 8-connected chain, whose staircase is about 5 %
    // longer than the circle: a drawn disk of any size gives about 0.90.
    EXPECT_NEAR(round.circularity, 0.90, 0.015);
    EXPECT_NEAR(round.long_axis_px, 200.0, 1.0);
    EXPECT_NEAR(round.short_axis_px, 200.0, 1.0);
    EXPECT_NEAR(round.depth_width_ratio, 1.0, 1e-9);

    // A 4:1 rectangle: 4 pi * 4 / 10^2 in the limit.
    cv::Mat bar = cv::Mat::zeros(kImage, CV_8UC1);
    bar(cv::Rect(100, 200, 400, 100)).setTo(255);
    const Measurements barMeasured = MeasureMask(bar);
    EXPECT_EQ(barMeasured.perimeter_px, 2.0 * (399 + 99));
    EXPECT_EQ(barMeasured.area_px, 400 * 100);
    EXPECT_NEAR(barMeasured.circularity, 16.0 * kPi / 100.0, 0.01);
    EXPECT_LT(MeasureMask(Ellipse({320, 240}, {150, 30}, 0)).circularity, 0.6);
}

TEST(Measurements, ShortAxisIsAChordNotTheSpanAcrossAGap) {
    // An ellipse with a slot cut in from its right end nearly to its left:
    // across the slot a line meets two narrow prongs; the longest chord of
    // the region itself lies left of the slot.
    const cv::Point centre(320, 240);
    cv::Mat mask = Ellipse(centre, {150, 60}, 0);
    mask(cv::Rect(centre.x - 120, centre.y - 10, 300, 21)).setTo(0);
    const Measurements m = MeasureMask(mask);
    const double leftOfSlot = 2.0 * 60.0 * std::sqrt(1.0 - (120.0 / 150.0) * (120.0 / 150.0));
    EXPECT_NEAR(m.short_axis_px, leftOfSlot, 2.5);
    EXPECT_LE(std::max(m.short_axis_endpoints[0].x, m.short_axis_endpoints[1].x), centre.x - 115.0);
}

TEST(Measurements, NonSquarePixelSpacing) {
    const PixelSpacing spacing{0.1, 0.25};
    const Measurements m = MeasureMask(Ellipse({320, 240}, {160, 40}, 0), spacing);
    ASSERT_TRUE(m.mm.has_value());
    // The same axes, their segments measured in millimetres: the long one
    // runs along the rows, the short one along the columns.
    const auto mm = [&](cv::Point2d a, cv::Point2d b) {
        return std::hypot((b.x - a.x) * spacing.x, (b.y - a.y) * spacing.y);
    };
    EXPECT_NEAR(m.mm->long_axis_mm, mm(m.long_axis_endpoints[0], m.long_axis_endpoints[1]), 1e-12);
    EXPECT_NEAR(m.mm->short_axis_mm, mm(m.short_axis_endpoints[0], m.short_axis_endpoints[1]), 1e-12);
    EXPECT_NEAR(m.mm->long_axis_mm, 32.0, 0.1);
    EXPECT_NEAR(m.mm->short_axis_mm, 20.0, 0.25);
    EXPECT_NEAR(m.mm->area_mm2, 0.025 * m.area_px, 1e-9);
    EXPECT_FALSE(MeasureMask(Ellipse({320, 240}, {160, 40}, 0)).mm.has_value());

    // A rectangle given by its corners: 30 x 20 pixels between centres.
    const Measurements box = MeasureOutline({{10, 10}, {40, 10}, {40, 30}, {10, 30}}, kImage, spacing);
    ASSERT_TRUE(box.mm.has_value());
    EXPECT_NEAR(box.mm->perimeter_mm, 2 * (30 * 0.1 + 20 * 0.25), 1e-12);
    EXPECT_NEAR(box.mm->area_mm2, 31 * 21 * 0.025, 1e-12);
    EXPECT_NEAR(box.mm->long_axis_mm, std::hypot(3.0, 5.0), 1e-12);
    // Width along the columns' spacing, depth along the rows'.
    EXPECT_EQ(box.width_px, 30);
    EXPECT_EQ(box.depth_px, 20);
    EXPECT_NEAR(box.mm->width_mm, 30 * 0.1, 1e-12);
    EXPECT_NEAR(box.mm->depth_mm, 20 * 0.25, 1e-12);
}

TEST(Measurements, DegenerateOutlines) {
    const Measurements none = MeasureOutline({}, kImage);
    EXPECT_EQ(none.area_px, 0);
    EXPECT_EQ(none.long_axis_px, 0.0);
    EXPECT_EQ(none.circularity, 0.0);
    EXPECT_EQ(MeasureMask(cv::Mat::zeros(kImage, CV_8UC1)).area_px, 0);

    const Measurements dot = MeasureOutline({{5, 7}}, kImage);
    EXPECT_EQ(dot.area_px, 1);
    EXPECT_EQ(dot.long_axis_px, 0.0);
    EXPECT_EQ(dot.short_axis_px, 0.0);
    EXPECT_EQ(dot.circularity, 0.0);
    EXPECT_EQ(dot.solidity, 1.0);

    // A vertical run of pixels traced down and back: no width.
    std::vector<cv::Point> line;
    for (int y = 10; y <= 40; ++y) line.emplace_back(50, y);
    for (int y = 39; y > 10; --y) line.emplace_back(50, y);
    const Measurements thin = MeasureOutline(line, kImage);
    EXPECT_EQ(thin.area_px, 31);
    EXPECT_EQ(thin.long_axis_px, 30.0);
    EXPECT_EQ(thin.short_axis_px, 0.0);
    EXPECT_EQ(thin.orientation_deg, 90.0);
    EXPECT_EQ(thin.depth_width_ratio, 31.0);
    EXPECT_EQ(thin.width_px, 0);
    EXPECT_EQ(thin.depth_px, 30);
    EXPECT_EQ(thin.long_axis_endpoints[0], cv::Point(50, 10));

    // Points outside the image do not count as pixels, nor as width.
    const Measurements clipped = MeasureOutline({{-5, 0}, {4, 0}, {4, 3}, {-5, 3}}, kImage);
    EXPECT_EQ(clipped.area_px, 5 * 4);
    EXPECT_EQ(clipped.width_px, 4);
}

TEST(Measurements, ParsePixelSpacing) {
    using lesion::host::ParsePixelSpacing;
    const auto square = ParsePixelSpacing("0.08");
    ASSERT_TRUE(square.has_value());
    EXPECT_EQ(square->x, 0.08);
    EXPECT_EQ(square->y, 0.08);
    const auto pair = ParsePixelSpacing("0.1,0.2");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->x, 0.1);
    EXPECT_EQ(pair->y, 0.2);
    const auto exponents = ParsePixelSpacing("2.5E-1,1e2");
    ASSERT_TRUE(exponents.has_value());
    EXPECT_EQ(exponents->x, 0.25);
    EXPECT_EQ(exponents->y, 100.0);
    for (const char* bad : {"", "0", "-0.1", "abc", "0.1,", ",0.1", "0.1,0.2,0.3", "nan", "inf", "infinity",
                            "0.1mm", "1e400", "0x1", "0x1p-3", " 0.1", "0.1 ",
                            // lengths or areas that overflow, or underflow to zero
                            "1e308", "1e300,1e-3", "1e200", "4.9e-324", "1e-200", "1e-160,1e-160"})
        EXPECT_FALSE(ParsePixelSpacing(bad).has_value()) << bad;
}

TEST(Measurements, JsonNamesTheFieldsAndAddsMillimetresWithASpacing) {
    const cv::Mat mask = Ellipse({320, 240}, {100, 50}, 0);
    const auto px = lesion::host::MeasurementsToJson(MeasureMask(mask));
    const Measurements m = MeasureMask(mask, PixelSpacing{0.2, 0.2});
    const auto mm = lesion::host::MeasurementsToJson(m);
    for (const char* key : {"area_px", "perimeter_px", "long_axis_px", "long_axis_endpoints", "short_axis_px",
                            "short_axis_endpoints", "width_px", "width_endpoints", "depth_px", "depth_endpoints",
                            "depth_width_ratio", "orientation_deg", "circularity", "solidity"}) {
        EXPECT_TRUE(px.contains(key)) << key;
        EXPECT_EQ(px.at(key), mm.at(key)) << key;
    }
    for (const char* key : {"area_mm2", "perimeter_mm", "long_axis_mm", "short_axis_mm", "width_mm", "depth_mm"}) {
        EXPECT_FALSE(px.contains(key)) << key;
        EXPECT_TRUE(mm.contains(key)) << key;
    }
    EXPECT_EQ(mm.at("long_axis_endpoints").at(1).at(0).get<int>(), m.long_axis_endpoints[1].x);
    EXPECT_DOUBLE_EQ(mm.at("short_axis_endpoints").at(0).at(1).get<double>(), m.short_axis_endpoints[0].y);
    EXPECT_DOUBLE_EQ(mm.at("long_axis_mm").get<double>(), 0.2 * m.long_axis_px);
}

// The page lists what the table labels: every number of a document with a
// spacing is listed, on its own or as the millimetres beside its pixel field,
// exactly once; the points (endpoints) are not.
TEST(Measurements, ListingShowsEveryNumberOnce) {
    const auto doc = lesion::host::MeasurementsToJson(MeasureMask(Ellipse({320, 240}, {100, 50}, 0), PixelSpacing{0.2, 0.3}));
    std::map<std::string, int> listed;
    for (const auto& f : lesion::host::MeasurementListing()) {
        EXPECT_FALSE(f.at("label").get<std::string>().empty());
        ++listed[f.at("name").get<std::string>()];
        if (!f.at("mm").is_null()) {
            ++listed[f.at("mm").at("name").get<std::string>()];
            EXPECT_NE(f.at("mm").at("unit").get<std::string>().find("mm"), std::string::npos) << f.dump();
        }
    }
    for (const auto& [key, value] : doc.items()) EXPECT_EQ(listed[key], value.is_number() ? 1 : 0) << key;
    EXPECT_EQ(listed.size(), doc.size());
}

}  // namespace

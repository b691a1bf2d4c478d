// The lexicon descriptors: their rules at the cut-offs, the figures they are
// read from on drawn shapes and images whose answers are known, and on the
// corpus as the cut-offs' fit recorded them.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "descriptor_fields.hpp"
#include "edge_sharpness.hpp"
#include "lesion_descriptors.hpp"
#include "library_call.hpp"
#include "measurements.hpp"
#include "outline_shape.hpp"
#include "support/test_support.hpp"

namespace lesion::host {
namespace {

// An ideal step of `inside` to `outside` grey levels at a disc's edge,
// widened into a linear ramp `ramp` pixels wide when ramp > 0.
cv::Mat Disc(cv::Size size, cv::Point centre, int radius, int inside, int outside, double ramp = 0.0) {
    cv::Mat image(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const double r = std::hypot(x - centre.x, y - centre.y);
            const double t = ramp > 0.0 ? std::clamp((r - radius) / ramp + 0.5, 0.0, 1.0) : (r <= radius ? 0.0 : 1.0);
            image.at<uchar>(y, x) = cv::saturate_cast<uchar>(inside + t * (outside - inside));
        }
    return image;
}

std::vector<cv::Point> OutlineOf(const cv::Mat& mask) { return LargestRegionOutline(mask); }

TEST(LesionDescriptors, RulesAtTheirCutOffs) {
    const auto read = [](double ratio, double solidity, double axes, double edge) {
        return ReadDescriptors({ratio, solidity, axes, edge});
    };
    const struct {
        double ratio;
        Orientation orientation;
    } orientations[] = {{kNotParallelAbove, Orientation::kParallel},
                        {std::nextafter(kNotParallelAbove, 2.0), Orientation::kNotParallel},
                        {1.0, Orientation::kParallel},
                        {0.5, Orientation::kParallel},
                        {3.0, Orientation::kNotParallel}};
    for (const auto& c : orientations) EXPECT_EQ(read(c.ratio, 1.0, 0.5, 20.0).orientation, c.orientation) << c.ratio;

    const struct {
        double solidity, axes;
        Shape shape;
    } shapes[] = {{kIrregularBelow, 0.5, Shape::kOval},
                  {std::nextafter(kIrregularBelow, 0.0), 0.5, Shape::kIrregular},
                  {std::nextafter(kIrregularBelow, 0.0), 1.0, Shape::kIrregular},
                  {1.0, kRoundFrom, Shape::kRound},
                  {1.0, std::nextafter(kRoundFrom, 0.0), Shape::kOval}};
    for (const auto& c : shapes) EXPECT_EQ(read(1.0, c.solidity, c.axes, 20.0).shape, c.shape) << c.solidity;

    EXPECT_EQ(read(1.0, 1.0, 0.5, kNotCircumscribedBelow).margin, Margin::kCircumscribed);
    EXPECT_EQ(read(1.0, 1.0, 0.5, std::nextafter(kNotCircumscribedBelow, 0.0)).margin, Margin::kNotCircumscribed);
    EXPECT_EQ(SuspiciousCount(read(1.2, 0.9, 0.5, 2.0)), 3);
    EXPECT_EQ(SuspiciousCount(read(1.0, 1.0, 0.95, 20.0)), 0);
}

TEST(LesionDescriptors, DocumentNamesValueFigureAndRule) {
    const LesionDescriptors d = ReadDescriptors({1.02, 0.95, 0.7, 5.5});
    const auto j = DescriptorsToJson(d);
    EXPECT_EQ(j.at("orientation").at("value"), "parallel");
    EXPECT_EQ(j.at("orientation").at("figure_text"), "depth/width 1.020, borderline");
    EXPECT_EQ(j.at("shape").at("value"), "irregular");
    EXPECT_EQ(j.at("shape").at("figure").get<double>(), 0.95);
    EXPECT_EQ(j.at("shape").at("figure_text"), "smoothed solidity 0.9500");
    EXPECT_EQ(j.at("margin").at("value"), "not circumscribed");
    EXPECT_EQ(j.at("margin").at("figure_text"), "edge sharpness 5.500 grey levels/px");
    EXPECT_NE(j.at("margin").at("rule").get<std::string>().find("7.93"), std::string::npos);
    EXPECT_EQ(ReadDescriptors({1.3, 0.99, 0.7, 9.0}).orientation, Orientation::kNotParallel);
    EXPECT_EQ(DescriptorsToJson(ReadDescriptors({0.6, 0.99, 0.7, 9.0})).at("shape").at("figure_text"),
              "ellipse minor/major 0.700");
    EXPECT_TRUE(DescriptorsToJson(std::nullopt).is_null());
    EXPECT_EQ(DescriptorColumns("expert_"),
              ",expert_orientation,expert_shape,expert_lesion_margin,expert_smoothed_solidity,"
              "expert_ellipse_axis_ratio,expert_edge_sharpness");
    EXPECT_EQ(DescriptorValues(d), ",parallel,irregular,not circumscribed,0.9500,0.7000,5.500");
    EXPECT_EQ(DescriptorValues(std::nullopt), ",,,,,,");
}

TEST(LesionDescriptors, ShapeFiguresOfDrawnShapes) {
    const cv::Size size(400, 300);
    const auto ellipse = [&](cv::Size half, double angle) {
        cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
        cv::ellipse(mask, {200, 150}, half, angle, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        return mask;
    };
    for (const double angle : {0.0, 30.0, 90.0}) {
        const cv::Mat mask = ellipse({120, 60}, angle);
        EXPECT_NEAR(EllipseAxisRatio(mask), 60.5 / 120.5, 0.01) << angle;
        // The staircase smoothed away, a drawn ellipse is convex.
        EXPECT_GT(SmoothedSolidity(SmoothedOutline(OutlineOf(mask))), 0.995) << angle;
    }
    EXPECT_NEAR(EllipseAxisRatio(ellipse({80, 80}, 0)), 1.0, 0.01);
    EXPECT_EQ(EllipseAxisRatio(cv::Mat::zeros(size, CV_8UC1)), 0.0);

    // A star of 8 deep points keeps its notches through the smoothing.
    std::vector<cv::Point> star;
    for (int i = 0; i < 16; ++i) {
        const double angle = CV_PI * i / 8.0, radius = i % 2 == 0 ? 120.0 : 50.0;
        star.emplace_back(200 + cvRound(radius * std::cos(angle)), 150 + cvRound(radius * std::sin(angle)));
    }
    cv::Mat starMask = cv::Mat::zeros(size, CV_8UC1);
    cv::fillPoly(starMask, std::vector<std::vector<cv::Point>>{star}, cv::Scalar(255));
    EXPECT_LT(SmoothedSolidity(SmoothedOutline(OutlineOf(starMask))), 0.8);
}

TEST(LesionDescriptors, SmoothingIsAnExactBoxAverage) {
    // Along a straight run the average of a point's neighbours is the point.
    std::vector<cv::Point> line;
    for (int x = 0; x < 100; ++x) line.emplace_back(x, 7);
    for (int x = 99; x > 0; --x) line.emplace_back(x, 8);
    const std::vector<cv::Point2d> smoothed = SmoothedOutline(line);
    ASSERT_EQ(smoothed.size(), line.size());
    EXPECT_EQ(smoothed[50], cv::Point2d(50, 7));
    // Three passes of 17 points reach 24 on each side: the 25th point from
    // the run's end is the first the turn moves.
    EXPECT_EQ(smoothed[24].x, 24.0);
    EXPECT_NE(smoothed[23].y, 7.0);
    // An outline of three points is left as it is.
    const std::vector<cv::Point2d> three = SmoothedOutline({{0, 0}, {9, 0}, {0, 9}});
    EXPECT_EQ(three[1], cv::Point2d(9, 0));
}

TEST(LesionDescriptors, EdgeSharpnessOfStepsAndRamps) {
    const cv::Size size(240, 200);
    const cv::Point centre(120, 100);
    cv::Mat inside = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(inside, centre, 50, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    const std::vector<cv::Point> outline = OutlineOf(inside);
    const int area = cv::countNonZero(inside);
    const std::vector<cv::Point2d> smoothed = SmoothedOutline(outline);

    // A step of 150 seen through the Gaussian of sigma 2, sampled a pixel
    // apart across the edge: 150 (Phi(1/4) - Phi(-1/4)) = 29.6 per pixel.
    const double step = EdgeSharpness(Disc(size, centre, 50, 50, 200), outline, smoothed, area);
    EXPECT_NEAR(step, 29.6, 1.5);
    // The outline run the other way round, a bright lesion on dark tissue
    // and a colour image read the same.
    std::vector<cv::Point> reversed(outline.rbegin(), outline.rend());
    EXPECT_DOUBLE_EQ(EdgeSharpness(Disc(size, centre, 50, 50, 200), reversed, SmoothedOutline(reversed), area), step);
    EXPECT_NEAR(EdgeSharpness(Disc(size, centre, 50, 200, 50), outline, smoothed, area), step, 0.2);
    cv::Mat colour;
    cv::cvtColor(Disc(size, centre, 50, 50, 200), colour, cv::COLOR_GRAY2BGR);
    EXPECT_DOUBLE_EQ(EdgeSharpness(colour, outline, smoothed, area), step);
    // A ramp of 150 over 30 pixels rises 5 per pixel; a flat image not at all.
    EXPECT_NEAR(EdgeSharpness(Disc(size, centre, 50, 50, 200, 30.0), outline, smoothed, area), 5.0, 0.3);
    EXPECT_NEAR(EdgeSharpness(cv::Mat(size, CV_8UC1, cv::Scalar(90)), outline, smoothed, area), 0.0, 1e-12);
    EXPECT_EQ(EdgeSharpness(cv::Mat(size, CV_8UC1, cv::Scalar(90)), {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}}, 2), 0.0);
}

TEST(LesionDescriptors, DescribeLesionReadsTheOutlineOnItsImage) {
    const cv::Size size(240, 200);
    // Taller than wide, sharp-edged, smooth: not parallel, oval, circumscribed.
    cv::Mat standing = cv::Mat::zeros(size, CV_8UC1);
    cv::ellipse(standing, {120, 100}, {30, 60}, 0, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat image(size, CV_8UC1, cv::Scalar(200));
    image.setTo(40, standing);
    const std::vector<cv::Point> outline = OutlineOf(standing);
    const Measurements m = MeasureOutline(outline, size);
    const auto d = DescribeLesion(image, outline, m, std::nullopt);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->figures.depthWidthRatio, m.depth_width_ratio);
    EXPECT_EQ(d->orientation, Orientation::kNotParallel);
    EXPECT_EQ(d->shape, Shape::kOval);
    EXPECT_EQ(d->margin, Margin::kCircumscribed);
    // The same pixels three times as wide as tall in millimetres: parallel.
    const PixelSpacing wide{0.3, 0.1};
    const auto mm = DescribeLesion(image, outline, MeasureOutline(outline, size, wide), wide);
    EXPECT_DOUBLE_EQ(mm->figures.depthWidthRatio, m.depth_width_ratio / 3.0);
    EXPECT_EQ(mm->orientation, Orientation::kParallel);
    // A line has no width: nothing to describe.
    std::vector<cv::Point> line;
    for (int y = 10; y <= 40; ++y) line.emplace_back(50, y);
    EXPECT_FALSE(DescribeLesion(image, line, MeasureOutline(line, size), std::nullopt).has_value());
}

// The recorded figures the cut-offs were fitted to (and checked against,
// descriptors.cut_offs_are_the_fit_of_the_recorded_figures) are what the code
// measures: every 25th case, our outline and the expert's.
TEST(LesionDescriptors, RecordedFiguresAreWhatTheCodeMeasures) {
    LESION_REQUIRE_CORPUS();
    std::map<std::string, test::CorpusCase> corpus;
    for (const test::CorpusCase& c : test::LoadCorpus()) corpus[c.name] = c;
    const auto rows = test::ReadTableRows(LESION_DESCRIPTOR_FIGURES_TABLE);
    int checked = 0;
    for (std::size_t row = 0; row < rows.size(); row += 25) {
        std::map<std::string, std::string> f = rows[row];
        const test::CorpusCase& c = corpus.at(f["case"]);
        SCOPED_TRACE(c.name);
        const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
        const std::vector<cv::Point> ours = OutlineWithLibrary(image, c.roi).points;
        const std::vector<cv::Point> expert = LargestRegionOutline(test::ReadGrey(c.maskPath) > 127);
        for (const auto& [prefix, outline] : {std::pair{std::string(), ours}, std::pair{std::string("expert_"), expert}}) {
            const auto d = DescribeLesion(image, outline, MeasureOutline(outline, image.size()), std::nullopt);
            ASSERT_TRUE(d.has_value()) << prefix;
            EXPECT_NEAR(d->figures.depthWidthRatio, std::stod(f[prefix + "depth_width_ratio"]), 5e-5) << prefix;
            EXPECT_NEAR(d->figures.smoothedSolidity, std::stod(f[prefix + "smoothed_solidity"]), 5e-5) << prefix;
            EXPECT_NEAR(d->figures.ellipseAxisRatio, std::stod(f[prefix + "ellipse_axis_ratio"]), 5e-5) << prefix;
            EXPECT_NEAR(d->figures.edgeSharpness, std::stod(f[prefix + "edge_sharpness"]), 5e-4) << prefix;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

}  // namespace
}  // namespace lesion::host

// The lexicon descriptors a breast-ultrasound report gives a mass (the BI-RADS
// ultrasound lexicon, 5th edition): its orientation, shape and margin,
// proposed from the outline and the image along it, each read from one
// figure by a fixed rule. Proposals a radiologist accepts or changes, not a
// diagnosis.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "measurements.hpp"

namespace lesion::host {

enum class Orientation { kParallel, kNotParallel };
enum class Shape { kOval, kRound, kIrregular };
enum class Margin { kCircumscribed, kNotCircumscribed };

// The figures the descriptors are read from.
struct DescriptorFigures {
    // Depth over width as Measurements::depth_width_ratio counts them (rows
    // over columns spanned), in millimetres with a pixel spacing.
    double depthWidthRatio = 0.0;
    double smoothedSolidity = 0.0;  // SmoothedSolidity of the outline
    double ellipseAxisRatio = 0.0;  // EllipseAxisRatio of the filled outline
    double edgeSharpness = 0.0;     // EdgeSharpness, grey levels per pixel
};

struct LesionDescriptors {
    DescriptorFigures figures;
    Orientation orientation = Orientation::kParallel;
    Shape shape = Shape::kOval;
    Margin margin = Margin::kCircumscribed;
};

// Not parallel (taller than wide) above this depth/width. From
// kBorderlineFrom up to it the outline's pixels cannot tell a lesion a little
// taller than wide from one as tall as wide (a pixel or two of a border):
// borderline, called parallel.
inline constexpr double kNotParallelAbove = 1.05;
inline constexpr double kBorderlineFrom = 0.95;
// Irregular below this smoothed solidity; otherwise round from this ellipse
// minor/major, oval below it. The solidity's cut-off and the edge sharpness's
// are fitted on the BUSI corpus in held-out folds
// (tools/descriptors/fit_descriptors.py); the round one is set, not fitted.
inline constexpr double kIrregularBelow = 0.978;
inline constexpr double kRoundFrom = 0.90;
// Not circumscribed below this edge sharpness (grey levels per pixel).
inline constexpr double kNotCircumscribedBelow = 7.93;

// The rules alone, on given figures.
LesionDescriptors ReadDescriptors(const DescriptorFigures& figures);

// The descriptors of `outline` (image coordinates, in order, as the library
// returns it) on `image` (CV_8U, 1, 3 or 4 channels), with `m` its
// MeasureOutline. Nothing for an outline that spans no width or no depth.
std::optional<LesionDescriptors> DescribeLesion(const cv::Mat& image, const std::vector<cv::Point>& outline,
                                                const Measurements& m, std::optional<PixelSpacing> spacing);

// How many of the three take their suspicious value (not parallel,
// irregular, not circumscribed).
int SuspiciousCount(const LesionDescriptors& d);

}  // namespace lesion::host

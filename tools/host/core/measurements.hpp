// What a radiologist reads off a lesion outline: its two diameters, its
// width and depth as a report gives a mass's size, its orientation and how
// tall it is against how wide, and the shape figures circularity and
// solidity. The region is the outline filled the way the
// evaluation fills it (cv::drawContours, FILLED, LINE_8, boundary included);
// lengths run between pixel centres.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pixel_spacing.hpp"

namespace lesion::host {

// Lengths and areas in millimetres, present when a pixel spacing was given.
struct MillimetreMeasurements {
    double area_mm2 = 0.0;
    double perimeter_mm = 0.0;
    double long_axis_mm = 0.0;
    double short_axis_mm = 0.0;
    double width_mm = 0.0;
    double depth_mm = 0.0;
};

struct Measurements {
    int area_px = 0;            // pixels of the filled outline
    double perimeter_px = 0.0;  // cv::arcLength of the closed outline
    // The longest distance between two outline points, and those points.
    double long_axis_px = 0.0;
    std::array<cv::Point, 2> long_axis_endpoints{};
    // The longest chord of the region perpendicular to the long axis; its
    // ends lie on the outline, generally between two of its points.
    double short_axis_px = 0.0;
    std::array<cv::Point2d, 2> short_axis_endpoints{};
    // The size a report gives (parallel to the skin, the top of a linear
    // transducer's image, then across it): the largest horizontal and
    // vertical extent of the outline, from the centre of its outermost pixel
    // to the other's (the box's columns and rows spanned, less one), within
    // the image. Drawn as callipers across the box's middle row and column.
    int width_px = 0;
    std::array<cv::Point, 2> width_endpoints{};
    int depth_px = 0;
    std::array<cv::Point, 2> depth_endpoints{};
    // Rows spanned over columns spanned: above 1 is "taller than wide".
    double depth_width_ratio = 0.0;
    // The long axis's angle to the image rows in degrees, in (-90, 90]:
    // 0 parallel to the rows (to the skin), positive when it rises to the
    // right as the image is shown (rows counted downwards).
    double orientation_deg = 0.0;
    double circularity = 0.0;  // 4 pi area / perimeter^2; 0 without a perimeter
    double solidity = 0.0;     // area over the filled convex hull's area
    std::optional<MillimetreMeasurements> mm;
};

// Measures `outline` (points in image coordinates, in order, as the library
// returns them) filled inside an image of `imageSize`. Pixels outside the
// image are not counted. An empty outline gives all zeros. With a spacing,
// the millimetre figures are those of the same axes: the lengths of their
// segments in millimetres, the area times the area of one pixel.
Measurements MeasureOutline(const std::vector<cv::Point>& outline, cv::Size imageSize,
                            std::optional<PixelSpacing> spacing = std::nullopt);

// The outer boundary of the largest region (by enclosed area; of two as
// large, the one of more points) of a CV_8UC1 mask whose non-zero pixels are
// foreground: an expert mask or another method's segmentation as an outline
// of ours, every boundary pixel in order. Empty for an empty mask.
std::vector<cv::Point> LargestRegionOutline(const cv::Mat& mask);

// Measures LargestRegionOutline(mask), as an outline of ours would be
// measured. An empty mask gives all zeros.
Measurements MeasureMask(const cv::Mat& mask, std::optional<PixelSpacing> spacing = std::nullopt);

// Reads "MM" (square pixels) or "MMX,MMY": decimal numbers, positive, and
// such that every length and area an outline can have comes out finite and
// one pixel's length and area positive (1e308 or 4.9e-324 do not). Returns
// nothing for any other text, hex and spaces included.
std::optional<PixelSpacing> ParsePixelSpacing(const std::string& text);

}  // namespace lesion::host

// Binary-mask clean-up filters and the contour helpers they share.
//
// Masks are CV_8UC1; any non-zero pixel is foreground. Every filter writes
// exactly 0 and 255, and may be called with the same matrix as input and
// output (it takes everything it needs from the input before writing).
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion {

using Contour = std::vector<cv::Point>;
using ContourList = std::vector<Contour>;

// External outlines of the mask's regions, every boundary pixel, in the
// finder's order (RETR_EXTERNAL, CHAIN_APPROX_NONE, no offset).
ContourList FindExternalContours(const cv::Mat& mask);

// Draws `contour` filled with 255 (LINE_8) into `mask`.
void DrawFilledContour(cv::Mat& mask, const Contour& contour);

// Index of the outline with the greatest polygon area (cv::contourArea, not
// oriented); of equal areas the first one in list order wins. `contours` must
// not be empty.
std::size_t LargestAreaContour(const ContourList& contours);

// Reduces `mask` to its region of greatest outline area, drawn filled.
// An empty mask gives an all-zero output.
void KeepLargestRegion(const cv::Mat& mask, cv::Mat& out);

// Reduces `mask` to the region that best matches `seed`: greatest area over
// squared distance between its centre and the seed's centre.
void SelectSeedRegion(const cv::Mat& mask, const Contour& seed, cv::Mat& out);

// Fills every background pixel not 4-connected to the outside of the image
// and normalises foreground to 255.
void FillHoles(const cv::Mat& mask, cv::Mat& out);

}  // namespace lesion

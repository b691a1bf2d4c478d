// An outline given from outside the library (a file for `segment --outline`,
// the viewer's editor, Python): what it must be before anything is measured,
// reviewed or written of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

// Fewer points enclose no region.
inline constexpr std::size_t kMinGivenOutlinePoints = 3;

struct OutlineProblem {
    std::optional<std::size_t> point;  // the index of the point at fault, if one is
    std::string message;               // a sentence about the outline or that point
};

// Why `points` cannot be an outline on an image of `imageSize`, or nothing:
// fewer than kMinGivenOutlinePoints points, more points than the image has
// pixels, or a point outside the image (the first one).
std::optional<OutlineProblem> GivenOutlineProblem(const std::vector<cv::Point>& points, cv::Size imageSize);

}  // namespace lesion::host

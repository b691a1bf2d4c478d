// The measurements the viewer reports with an outline, as a JSON object of
// named values. The page shows whatever keys it holds.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace lesion::viewer {

nlohmann::ordered_json OutlineMeasurements(const std::vector<cv::Point>& outline, cv::Size imageSize);

}  // namespace lesion::viewer

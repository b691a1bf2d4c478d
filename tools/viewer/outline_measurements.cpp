#include "outline_measurements.hpp"

#include "measurements.hpp"

namespace lesion::viewer {

// The command line's measurements under its field names, so that the page
// and `segment --json` agree. No pixel spacing: the API takes none.
nlohmann::ordered_json OutlineMeasurements(const std::vector<cv::Point>& outline, cv::Size imageSize) {
    return measure::MeasurementsToJson(measure::MeasureOutline(outline, imageSize));
}

}  // namespace lesion::viewer

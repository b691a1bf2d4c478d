#include "outline_measurements.hpp"

namespace lesion::viewer {

// No measurement library is linked yet: an empty object keeps the response's
// shape stable for the page and for clients.
nlohmann::ordered_json OutlineMeasurements(const std::vector<cv::Point>&, cv::Size) {
    return nlohmann::ordered_json::object();
}

}  // namespace lesion::viewer

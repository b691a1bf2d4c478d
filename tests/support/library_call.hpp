// One call of the exported function as a host makes it: a buffer of the
// rectangle's capacity, filled with a marker byte beforehand so that a test
// can tell whether a failed call wrote anything. Header-only, for the test
// programs that link the shared library.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "lesion_contour.h"

namespace lesion::test {

constexpr std::uint8_t kUntouchedByte = 0xA5;

struct CallOutcome {
    std::int32_t n = 0;
    std::vector<ContourPoint> points;  // the n points written
    bool wroteOnFailure = false;       // n == 0 and some buffer byte changed

    bool operator==(const CallOutcome& o) const {
        if (n != o.n || points.size() != o.points.size()) return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};

// `image`: continuous 8-bit, 1, 3 or 4 channels.
inline CallOutcome CallLibrary(const cv::Mat& image, const RoiRect& roi) {
    std::vector<ContourPoint> buffer(static_cast<std::size_t>(roi.width) * roi.height);
    std::memset(buffer.data(), kUntouchedByte, buffer.size() * sizeof(ContourPoint));
    CallOutcome o;
    o.n = ContourDetectKRV(image.data, image.channels(), image.cols, image.rows, &roi,
                           buffer.data());
    if (o.n > 0) {
        o.points.assign(buffer.begin(), buffer.begin() + o.n);
    } else {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
        for (std::size_t b = 0; b < buffer.size() * sizeof(ContourPoint); ++b)
            if (bytes[b] != kUntouchedByte) o.wroteOnFailure = true;
    }
    return o;
}

}  // namespace lesion::test

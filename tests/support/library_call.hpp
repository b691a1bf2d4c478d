// One call of the exported function as a host makes it: a buffer of the
// rectangle's capacity and a guard zone after it, filled with a marker byte
// beforehand so that a test can tell whether a call wrote anything it should
// not have. Header-only, for the test programs that link the shared library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "lesion_contour.h"

namespace lesion::test {

constexpr std::uint8_t kUntouchedByte = 0xA5;

// Fills an output buffer with the marker byte before a call.
inline void FillUntouched(std::vector<ContourPoint>& buffer) {
    std::memset(buffer.data(), kUntouchedByte, buffer.size() * sizeof(ContourPoint));
}

// Whether every byte of the buffer still holds the marker.
inline bool Untouched(const std::vector<ContourPoint>& buffer) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (std::size_t b = 0; b < buffer.size() * sizeof(ContourPoint); ++b)
        if (bytes[b] != kUntouchedByte) return false;
    return true;
}

// FNV-1a/64 over x and y of each point, 4 little-endian bytes each: the
// checksum the recorded outlines are kept as.
inline std::uint64_t HashPoints(const std::vector<ContourPoint>& points) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const ContourPoint& p : points)
        for (const std::int32_t value : {p.x, p.y})
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (static_cast<std::uint32_t>(value) >> shift) & 0xffu;
                hash *= 1099511628211ull;
            }
    return hash;
}

struct CallOutcome {
    std::int32_t n = 0;
    std::vector<ContourPoint> points;  // the n points written
    bool wroteOnFailure = false;       // n <= 0 and some buffer byte changed
    bool wroteBeyondResult = false;    // a byte after the n points changed, the guard zone's included

    bool operator==(const CallOutcome& o) const {
        if (n != o.n || points.size() != o.points.size()) return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};

// The records after the rectangle's capacity that no call may write.
constexpr std::size_t kGuardRecords = 64;

// The call on `pixels` with the dimensions given, which a test may make lie.
// The capacity is the rectangle's area; a rectangle larger than the image
// it is said to lie in cannot be outlined, and gets 16 records, so that one
// of billions of pixels allocates nothing.
inline CallOutcome CallLibrary(const std::uint8_t* pixels, int channels, int width, int height,
                               const RoiRect& roi) {
    const std::int64_t area = std::int64_t{roi.width} * roi.height;
    const bool fits = roi.width > 0 && roi.height > 0 && width > 0 && height > 0 &&
                      area <= std::int64_t{width} * height;
    std::vector<ContourPoint> buffer((fits ? static_cast<std::size_t>(area) : 16) + kGuardRecords);
    FillUntouched(buffer);
    CallOutcome o;
    o.n = ContourDetectKRV(pixels, channels, width, height, &roi, buffer.data());
    const std::size_t written = o.n > 0 ? static_cast<std::size_t>(o.n) : 0;
    const std::vector<ContourPoint> rest(buffer.begin() + std::min(written, buffer.size()), buffer.end());
    o.wroteBeyondResult = !Untouched(rest);
    if (o.n > 0)
        o.points.assign(buffer.begin(), buffer.begin() + std::min(written, buffer.size()));
    else
        o.wroteOnFailure = !Untouched(buffer);
    return o;
}

// `image`: continuous 8-bit, 1, 3 or 4 channels.
inline CallOutcome CallLibrary(const cv::Mat& image, const RoiRect& roi) {
    return CallLibrary(image.data, image.channels(), image.cols, image.rows, roi);
}

}  // namespace lesion::test

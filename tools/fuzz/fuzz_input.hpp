// One ContourDetectKRV call decoded from a fuzzer input, and the checks every
// call must pass. Shared by the libFuzzer harness and by the test that replays
// the seeds and the kept crash inputs.
//
// Input layout (integers little-endian):
//   [0]      bits 0-2: channel count, an index into kChannelValues (1, 3 and 4
//            and the invalid 0, 2, 5, -1, INT32_MIN); bit 3: null pixels,
//            bit 4: null rectangle, bit 5: null output buffer
//   [1], [2] image width - 1 and height - 1, so 1..256 each
//   [3]      how the size is passed: bits 0-1 width, bits 2-3 height
//            (0 as coded, 1 zero, 2 negated, 3 INT32_MIN)
//   [4]      rectangle field modes, 2 bits each for x, y, width, height from
//            the low bits up (0 folded inside the image, 1 raw, 2 one of the
//            kSpecial values, 3 just past the image's edge)
//   [5..20]  rectangle fields x, y, width, height as raw int32
//   [21..]   pixel bytes, repeated to fill the image (zeros when there are none)
//
// The pixel buffer has exactly the size that width, height and channels
// describe (one byte a pixel for an invalid channel count, none at all for an
// invalid size), so any read outside it is an overflow the sanitizers see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lesion_contour.h"

namespace lesion::fuzz {

constexpr std::size_t kHeaderSize = 21;
constexpr std::int32_t kMaxSide = 256;
// Records after the caller's capacity that must stay untouched.
constexpr std::size_t kGuardRecords = 16;
// Byte pattern of untouched output records; as a point it is far outside
// every image.
constexpr std::uint8_t kUntouched = 0xA5;

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kChannelValues[8] = {1, 3, 4, 0, 2, 5, -1, kIntMin};

struct Call {
    std::vector<std::uint8_t> pixels;
    std::int32_t channels = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    RoiRect roi{};
    bool nullPixels = false;
    bool nullRoi = false;
    bool nullContour = false;
};

namespace detail {

inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::int32_t Wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

inline std::int32_t PassedSide(std::int32_t coded, unsigned mode) {
    switch (mode & 3u) {
        case 1: return 0;
        case 2: return -coded;
        case 3: return kIntMin;
        default: return coded;
    }
}

// A rectangle position along a side of `side` pixels.
inline std::int32_t Position(std::uint32_t raw, unsigned mode, std::int32_t side) {
    const std::int32_t special[8] = {0, -1, 1, kIntMin, kIntMax, kIntMax - 64, side, -side};
    switch (mode & 3u) {
        case 1: return static_cast<std::int32_t>(raw);
        case 2: return special[raw & 7u];
        case 3: return side;
        default: return static_cast<std::int32_t>(raw % static_cast<std::uint32_t>(side));
    }
}

// A rectangle extent starting at `pos` along a side of `side` pixels.
inline std::int32_t Extent(std::uint32_t raw, unsigned mode, std::int32_t side, std::int32_t pos) {
    const std::int32_t special[8] = {0, -1, 1, kIntMin, kIntMax, kIntMax - 64, side, -side};
    const bool inside = pos >= 0 && pos < side;
    const std::int64_t room = inside ? std::int64_t{side} - pos : side;
    switch (mode & 3u) {
        case 1: return static_cast<std::int32_t>(raw);
        case 2: return special[raw & 7u];
        case 3: return Wrap32(room + 1);
        default: return static_cast<std::int32_t>(1 + raw % static_cast<std::uint32_t>(room));
    }
}

}  // namespace detail

// Decodes `data`; inputs shorter than the header are padded with zeros.
inline Call DecodeCall(const std::uint8_t* data, std::size_t size) {
    std::uint8_t h[kHeaderSize] = {};
    std::memcpy(h, data, size < kHeaderSize ? size : kHeaderSize);
    const std::uint8_t* body = size > kHeaderSize ? data + kHeaderSize : nullptr;
    const std::size_t bodySize = size > kHeaderSize ? size - kHeaderSize : 0;

    Call c;
    c.channels = kChannelValues[h[0] & 7u];
    c.nullPixels = (h[0] & 0x08u) != 0;
    c.nullRoi = (h[0] & 0x10u) != 0;
    c.nullContour = (h[0] & 0x20u) != 0;
    const std::int32_t codedW = std::int32_t{h[1]} + 1;
    const std::int32_t codedH = std::int32_t{h[2]} + 1;
    c.width = detail::PassedSide(codedW, h[3]);
    c.height = detail::PassedSide(codedH, h[3] >> 2);

    const unsigned m = h[4];
    c.roi.x = detail::Position(detail::ReadU32(h + 5), m, codedW);
    c.roi.y = detail::Position(detail::ReadU32(h + 9), m >> 2, codedH);
    c.roi.width = detail::Extent(detail::ReadU32(h + 13), m >> 4, codedW, c.roi.x);
    c.roi.height = detail::Extent(detail::ReadU32(h + 17), m >> 6, codedH, c.roi.y);

    std::size_t bytes = 0;
    if (c.width > 0 && c.height > 0) {
        const bool validChannels = c.channels == 1 || c.channels == 3 || c.channels == 4;
        bytes = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) *
                static_cast<std::size_t>(validChannels ? c.channels : 1);
    }
    c.pixels.assign(bytes, 0);
    if (bodySize > 0)
        for (std::size_t i = 0; i < bytes; ++i) c.pixels[i] = body[i % bodySize];
    return c;
}

// Encodes a call whose rectangle lies inside an image of at most
// kMaxSide x kMaxSide pixels (the seeds' form: every field folded).
inline std::vector<std::uint8_t> EncodeCall(const std::vector<std::uint8_t>& pixels,
                                            std::int32_t channels, std::int32_t width,
                                            std::int32_t height, const RoiRect& roi) {
    std::uint8_t channelIndex = 0;
    for (std::uint8_t i = 0; i < 8; ++i)
        if (kChannelValues[i] == channels) channelIndex = i;
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    out[0] = channelIndex;
    out[1] = static_cast<std::uint8_t>(width - 1);
    out[2] = static_cast<std::uint8_t>(height - 1);
    const std::uint32_t fields[4] = {static_cast<std::uint32_t>(roi.x),
                                     static_cast<std::uint32_t>(roi.y),
                                     static_cast<std::uint32_t>(roi.width - 1),
                                     static_cast<std::uint32_t>(roi.height - 1)};
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 4; ++b)
            out[5 + 4 * f + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// True when the contract says the call must return 0: a null pointer, a
// channel count other than 1, 3 or 4, a non-positive image size, or a
// rectangle that is empty or not wholly inside the image.
inline bool MustReject(const Call& c) {
    if (c.nullPixels || c.nullRoi || c.nullContour) return true;
    if (c.channels != 1 && c.channels != 3 && c.channels != 4) return true;
    if (c.width <= 0 || c.height <= 0) return true;
    const std::int64_t x = c.roi.x, y = c.roi.y, w = c.roi.width, h = c.roi.height;
    return x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > c.width || y + h > c.height;
}

// Makes the call with an output buffer of exactly the caller's capacity
// (roi.width x roi.height records, none when the call must be rejected) plus
// a guard zone, and returns what broke the contract, or "" when nothing did.
inline std::string RunAndCheck(const Call& c) {
    const bool reject = MustReject(c);
    const std::size_t capacity =
        reject ? 0
               : static_cast<std::size_t>(c.roi.width) * static_cast<std::size_t>(c.roi.height);
    std::vector<ContourPoint> out(capacity + kGuardRecords);
    std::memset(out.data(), kUntouched, out.size() * sizeof(ContourPoint));
    const std::vector<std::uint8_t> before = c.pixels;

    const std::int32_t n = ContourDetectKRV(c.nullPixels ? nullptr : c.pixels.data(), c.channels,
                                            c.width, c.height, c.nullRoi ? nullptr : &c.roi,
                                            c.nullContour ? nullptr : out.data());

    if (c.pixels != before) return "the host's pixels were written";
    if (n < 0) return "negative result " + std::to_string(n);
    if (reject && n != 0) return "a call that must be rejected returned " + std::to_string(n);
    if (static_cast<std::size_t>(n) > capacity)
        return "result " + std::to_string(n) + " exceeds the capacity " + std::to_string(capacity);
    for (std::int32_t i = 0; i < n; ++i) {
        const ContourPoint p = out[static_cast<std::size_t>(i)];
        if (p.x < c.roi.x || p.y < c.roi.y || std::int64_t{p.x} >= std::int64_t{c.roi.x} + c.roi.width ||
            std::int64_t{p.y} >= std::int64_t{c.roi.y} + c.roi.height)
            return "point " + std::to_string(i) + " (" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ") lies outside the rectangle";
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    for (std::size_t b = static_cast<std::size_t>(n) * sizeof(ContourPoint);
         b < out.size() * sizeof(ContourPoint); ++b)
        if (bytes[b] != kUntouched)
            return "byte " + std::to_string(b) + " of the output was written beyond the " +
                   std::to_string(n) + " records returned";
    return "";
}

}  // namespace lesion::fuzz

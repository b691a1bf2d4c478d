// The format and size an encoded image declares in its header, read without
// decoding it, so that a huge image is refused before any pixel memory is
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lesion::host {

struct ImageHeader {
    std::string format;  // "PNG", "JPEG", "BMP", "TIFF"
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A PNG whose chunks end before IEND: an interrupted upload, refused
    // before the decoder complains of it on stderr.
    bool truncated = false;
};

// The header of a PNG, JPEG, BMP or (classic, not Big) TIFF file in `bytes`;
// nothing when the bytes start like none of them or the header is cut short
// or inconsistent. Other formats are refused rather than decoded unchecked.
std::optional<ImageHeader> PeekImageHeader(const unsigned char* bytes, std::size_t size);

}  // namespace lesion::host

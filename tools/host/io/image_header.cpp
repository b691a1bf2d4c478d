#include "image_header.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lesion::host {

namespace {

std::uint32_t Big16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return (Big16(p) << 16) | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return (Little16(p + 2) << 16) | Little16(p); }

ImageHeader Sized(std::int64_t width, std::int64_t height) {
    ImageHeader header;
    header.width = width;
    header.height = height;
    return header;
}

const std::string kNot8Bit = "-bit samples; the library takes 8-bit images";

// Whether the segments and scans from `i` on reach the end of image: an
// upload cut short ends without one, and libjpeg would fill the rest grey
// with no more than a warning.
bool ReachesEndOfImage(const unsigned char* b, std::size_t n, std::size_t i) {
    while (i < n) {
        if (b[i] != 0xFF) {  // entropy-coded data, or stray bytes
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && b[j] == 0xFF) ++j;
        if (j >= n) return false;
        const unsigned marker = b[j];
        if (marker == 0xD9) return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // stuffed zero, restarts
            i = j + 1;
            continue;
        }
        if (j + 3 > n) return false;
        const std::size_t length = Big16(b + j + 1);  // tables or a scan header
        if (length < 2) return false;
        i = j + 1 + length;
    }
    return false;
}

}  // namespace

bool LooksLikePng(const unsigned char* b, std::size_t n) {
    return b != nullptr && n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool LooksLikeJpeg(const unsigned char* b, std::size_t n) {
    return b != nullptr && n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool LooksLikeBmp(const unsigned char* b, std::size_t n) { return b != nullptr && n >= 2 && b[0] == 'B' && b[1] == 'M'; }

bool LooksLikeTiff(const unsigned char* b, std::size_t n) {
    return b != nullptr && n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0);
}

std::optional<ImageHeader> PeekPngHeader(const unsigned char* b, std::size_t n) {
    if (!LooksLikePng(b, n)) return std::nullopt;
    // Signature, then the IHDR chunk: length 13, type, width, height, bit
    // depth, colour type.
    if (n < 24 || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
    ImageHeader header = Sized(Big32(b + 16), Big32(b + 20));
    if (n >= 26) {
        const unsigned depth = b[24], colour = b[25];
        // The pairs PNG allows; below 8 bits the decoder expands to 8.
        const bool allowed = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                             (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                             ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
        if (!allowed)
            header.unsupported = "declares bit depth " + std::to_string(depth) + " with colour type " +
                                 std::to_string(colour) + ", which PNG does not allow";
        else if (depth == 16)
            header.unsupported = "has 16" + kNot8Bit;
    }
    // Length, type, data, CRC: walk the chunks to IEND.
    header.truncated = true;
    for (std::size_t at = 8; at + 12 <= n;) {
        const std::size_t length = Big32(b + at);
        if (length > n - at - 12) break;
        if (std::memcmp(b + at + 4, "IEND", 4) == 0) {
            header.truncated = false;
            break;
        }
        at += 12 + length;
    }
    return header;
}

// The markers as libjpeg reads them after the start of image: bytes up to
// the next 0xFF are skipped, so are fill bytes (0xFF) and stuffed zeros
// (0xFF 0x00); the first start-of-frame gives the size.
std::optional<ImageHeader> PeekJpegHeader(const unsigned char* b, std::size_t n) {
    if (!LooksLikeJpeg(b, n)) return std::nullopt;
    std::size_t i = 2;
    for (;;) {
        while (i < n && b[i] != 0xFF) ++i;
        while (i < n && b[i] == 0xFF) ++i;
        if (i >= n) return std::nullopt;
        const unsigned marker = b[i++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        // A second start of image, the end of image or a scan before any
        // frame: the decoder fails.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (i + 2 > n) return std::nullopt;
        const std::size_t length = Big16(b + i);
        if (length < 2) return std::nullopt;
        switch (marker) {
            case 0xC0: case 0xC1: case 0xC2: case 0xC9: case 0xCA: {  // frames libjpeg decodes
                if (length < 8 || i + 8 > n) return std::nullopt;
                const unsigned precision = b[i + 2], components = b[i + 7];
                ImageHeader header = Sized(Big16(b + i + 5), Big16(b + i + 3));
                if (precision != 8)
                    header.unsupported = "has " + std::to_string(precision) + kNot8Bit;
                else if (components != 1 && components != 3 && components != 4)
                    header.unsupported = "has " + std::to_string(components) +
                                         " components; the library takes 1, 3 or 4 channels";
                header.truncated = !ReachesEndOfImage(b, n, i + length);
                return header;
            }
            case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xCB: case 0xCD: case 0xCE: case 0xCF: {
                ImageHeader header;
                header.unsupported = "uses a coding process the decoder does not read (lossless or hierarchical)";
                return header;
            }
            case 0xC4: case 0xCC: case 0xDB: case 0xDC: case 0xDD: case 0xFE:  // tables, restart interval, comment
                break;
            default:
                if (marker < 0xE0 || marker > 0xEF) return std::nullopt;  // not an application segment either
        }
        i += length;
    }
}

std::optional<ImageHeader> PeekBmpHeader(const unsigned char* b, std::size_t n) {
    if (!LooksLikeBmp(b, n)) return std::nullopt;
    if (n < 26) return std::nullopt;
    const std::uint32_t infoSize = Little32(b + 14);
    ImageHeader header;
    unsigned bits = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) {
        header.width = Little16(b + 18);
        header.height = Little16(b + 20);
        bits = Little16(b + 24);
    } else {
        if (infoSize < 40 || n < 34) return std::nullopt;
        // 32-bit signed; a negative height means rows stored top-down.
        const auto width = static_cast<std::int32_t>(Little32(b + 18));
        const auto height = static_cast<std::int32_t>(Little32(b + 22));
        header.width = width;
        header.height = height < 0 ? -std::int64_t{height} : height;
        bits = Little16(b + 28);
        compression = Little32(b + 30);
    }
    // Every bit count the decoder reads gives 8-bit pixels.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        header.unsupported = "declares " + std::to_string(bits) + " bits per pixel, which the decoder does not read";
    else if (compression > 3)  // none, RLE8, RLE4, bit fields
        header.unsupported = "uses compression " + std::to_string(compression) + ", which the decoder does not read";
    return header;
}

std::optional<ImageHeader> PeekTiffHeader(const unsigned char* b, std::size_t n) {
    if (!LooksLikeTiff(b, n)) return std::nullopt;
    const bool little = b[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? Little16(b + at) : Big16(b + at); };
    const auto u32 = [&](std::size_t at) { return little ? Little32(b + at) : Big32(b + at); };
    if (n < 8) return std::nullopt;
    // The first directory is the page the decoder reads.
    const std::size_t dir = u32(4);
    if (dir < 8 || dir + 2 > n) return std::nullopt;
    const std::size_t count = u16(dir);
    if (dir + 2 + count * 12 > n) return std::nullopt;
    // SHORT or LONG values of an entry, in the entry when they fit in its 4
    // bytes, else where it points; the first 16 are enough here.
    const auto values = [&](std::size_t at) -> std::optional<std::vector<std::uint32_t>> {
        const unsigned type = u16(at + 2);
        const std::size_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
        const std::size_t number = u32(at + 4);
        if (size == 0 || number == 0) return std::nullopt;
        std::size_t from = at + 8;
        if (number * size > 4) {
            from = u32(at + 8);
            if (from > n || std::min<std::size_t>(number, 16) * size > n - from) return std::nullopt;
        }
        std::vector<std::uint32_t> out;
        for (std::size_t k = 0; k < std::min<std::size_t>(number, 16); ++k)
            out.push_back(size == 2 ? u16(from + 2 * k) : u32(from + 4 * k));
        return out;
    };
    std::int64_t width = -1, height = -1, tileWidth = -1, tileHeight = -1;
    std::uint32_t samples = 1, format = 1;
    std::vector<std::uint32_t> bits = {1};
    for (std::size_t e = 0; e < count; ++e) {
        const std::size_t at = dir + 2 + e * 12;
        const unsigned tag = u16(at);
        if (tag != 256 && tag != 257 && tag != 258 && tag != 277 && tag != 322 && tag != 323 && tag != 339) continue;
        const auto v = values(at);
        if (!v) return std::nullopt;
        switch (tag) {
            case 256: width = v->front(); break;
            case 257: height = v->front(); break;
            case 258: bits = *v; break;
            case 277: samples = v->front(); break;
            case 322: tileWidth = v->front(); break;
            case 323: tileHeight = v->front(); break;
            case 339: format = v->front(); break;
        }
    }
    if (width < 0 || height < 0) return std::nullopt;
    ImageHeader header = Sized(width, height);
    const std::uint32_t depth = bits.front();
    const bool sameBits = std::all_of(bits.begin(), bits.end(), [&](std::uint32_t x) { return x == depth; });
    if (samples > 4)
        header.unsupported = "has " + std::to_string(samples) + " samples per pixel; the library takes 1, 3 or 4 channels";
    else if (!sameBits)
        header.unsupported = "has samples of different sizes";
    else if (depth != 1 && depth != 2 && depth != 4 && depth != 8)  // the decoder expands 1, 2 and 4 to 8
        header.unsupported = "has " + std::to_string(depth) + kNot8Bit;
    else if (format != 1)
        header.unsupported = "has signed or floating-point samples; the library takes unsigned 8-bit images";
    else if ((tileWidth >= 0) != (tileHeight >= 0) || tileWidth == 0 || tileHeight == 0)
        return std::nullopt;
    // The decoder holds one whole tile at a time: tiles may pass the
    // image's edge only by the 16 pixels they are aligned to.
    else if (tileWidth > width + 15 || tileHeight > height + 15)
        header.unsupported = "declares " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                             " tiles for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
    return header;
}

}  // namespace lesion::host

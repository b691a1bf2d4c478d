/*
 * Recognises an encoded image by its first bytes and reads the width and height it declares,
 * without decoding pixels. PeekImageHeader checks the signature and hands the bytes to one
 * format's reader, which relies on that check and tests the remaining length itself. Sizes come
 * back as declared, zero included, so the caller must judge whether they are usable.
 */
#include "image_header.hpp"

#include <cstring>

namespace lesion::host {

namespace {

std::uint32_t Big16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return (Big16(p) << 16) | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return (Little16(p + 2) << 16) | Little16(p); }

std::optional<ImageHeader> Png(const unsigned char* b, std::size_t n) {
    // Signature, then the IHDR chunk: length 13, type, width, height.
    if (n < 24 || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
    // The signature takes 8 bytes, the chunk length and type 8 more, so width is at 16 and height
    // at 20.
    ImageHeader header{"PNG", Big32(b + 16), Big32(b + 20)};
    // Length, type, data, CRC: walk the chunks to IEND.
    header.truncated = true;
    for (std::size_t at = 8; at + 12 <= n;) {
        const std::size_t length = Big32(b + at);
        // Compared by subtraction, which cannot wrap because the loop condition keeps at + 12
        // within n. A chunk reaching past the end leaves truncated set.
        if (length > n - at - 12) break;
        if (std::memcmp(b + at + 4, "IEND", 4) == 0) {
            header.truncated = false;
            break;
        }
        at += 12 + length;
    }
    return header;
}

std::optional<ImageHeader> Jpeg(const unsigned char* b, std::size_t n) {
    // Walk the marker segments to the first start-of-frame.
    std::size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return std::nullopt;
        const unsigned marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;  // markers without a length
            continue;
        }
        // The length counts its own two bytes but not the marker, so less than 2 is invalid and
        // the next segment starts 2 + length further on.
        const std::size_t length = Big16(b + i + 2);
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie within the start-of-frame range but mark other segments, which hold no
        // image size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            if (length < 7 || i + 9 > n) return std::nullopt;
            // After marker, length and one precision byte, height comes before width.
            return ImageHeader{"JPEG", Big16(b + i + 7), Big16(b + i + 5)};
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before a frame
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeader> Bmp(const unsigned char* b, std::size_t n) {
    if (n < 26) return std::nullopt;
    const std::uint32_t infoSize = Little32(b + 14);
    // The 12-byte info header stores its sides as 16-bit values, the later ones as 32-bit values.
    if (infoSize == 12) return ImageHeader{"BMP", Little16(b + 18), Little16(b + 20)};
    if (infoSize < 40) return std::nullopt;
    // 32-bit signed; a negative height means rows stored top-down.
    const auto width = static_cast<std::int32_t>(Little32(b + 18));
    const auto height = static_cast<std::int32_t>(Little32(b + 22));
    // Widened before the sign is changed, because -2147483648 has no positive counterpart in 32
    // bits.
    return ImageHeader{"BMP", width, height < 0 ? -std::int64_t{height} : height};
}

std::optional<ImageHeader> Tiff(const unsigned char* b, std::size_t n) {
    // II means little-endian and MM big-endian, and every later field is read in that order.
    const bool little = b[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? Little16(b + at) : Big16(b + at); };
    const auto u32 = [&](std::size_t at) { return little ? Little32(b + at) : Big32(b + at); };
    if (n < 8) return std::nullopt;
    // The first directory is the page the decoder reads.
    const std::size_t dir = u32(4);
    if (dir < 8 || dir + 2 > n) return std::nullopt;
    const std::size_t count = u16(dir);
    // Each entry takes 12 bytes: 10 entries at offset 8 need 2 + 120 bytes, so the file must reach
    // at least 130.
    if (dir + 2 + count * 12 > n) return std::nullopt;
    std::int64_t width = -1, height = -1;
    for (std::size_t e = 0; e < count; ++e) {
        const std::size_t at = dir + 2 + e * 12;
        const unsigned tag = u16(at), type = u16(at + 2);
        // Tag 256 is the width and 257 the height; other entries are skipped whatever their type.
        if (tag != 256 && tag != 257) continue;
        std::int64_t value;
        if (type == 3)  // SHORT, left-justified in the value field
            value = u16(at + 8);
        else if (type == 4)  // LONG
            value = u32(at + 8);
        else
            return std::nullopt;
        (tag == 256 ? width : height) = value;
    }
    // Either side still at -1 means its tag never appeared.
    if (width < 0 || height < 0) return std::nullopt;
    return ImageHeader{"TIFF", width, height};
}

}  // namespace

std::optional<ImageHeader> PeekImageHeader(const unsigned char* b, std::size_t n) {
    if (b == nullptr) return std::nullopt;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return Png(b, n);
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Jpeg(b, n);
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Bmp(b, n);
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
        return Tiff(b, n);
    return std::nullopt;
}

}  // namespace lesion::host

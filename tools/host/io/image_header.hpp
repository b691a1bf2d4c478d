// The size an encoded image declares in its header, read without decoding
// it, so that a huge image is refused before any pixel memory is allocated:
// for each format OpenCV decodes for the tools, how its bytes start and how
// its header reads (the rows of ImageFormats() name them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lesion::host {

struct ImageHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // False when the header does not show the size (a DICOM file whose data
    // set cannot be walked to its Rows and Columns): its decoder refuses it
    // with its own reason.
    bool sizeKnown = true;
    // A PNG whose chunks end before IEND, a JPEG whose data ends before its
    // end-of-image marker: an interrupted upload or copy, refused before the
    // decoder complains of it on stderr (or, for a JPEG, fills the rest grey).
    bool truncated = false;
    // Why the decoder's result could not be given to the library (not 8-bit
    // samples, more than 4 of them), or why decoding would take memory out
    // of proportion to the image (a TIFF tile far larger than the image);
    // empty when neither.
    std::string unsupported;
};

// Whether `bytes` start with the signature of a PNG, JPEG, BMP or classic
// (not Big) TIFF file.
bool LooksLikePng(const unsigned char* bytes, std::size_t size);
bool LooksLikeJpeg(const unsigned char* bytes, std::size_t size);
bool LooksLikeBmp(const unsigned char* bytes, std::size_t size);
bool LooksLikeTiff(const unsigned char* bytes, std::size_t size);

// The header of such a file, read as the decoder reads it (JPEG markers
// found as libjpeg finds them, skipping stray bytes and stuffed zeros between
// segments); nothing when the bytes do not start with the format's signature
// or the header is cut short or inconsistent.
std::optional<ImageHeader> PeekPngHeader(const unsigned char* bytes, std::size_t size);
std::optional<ImageHeader> PeekJpegHeader(const unsigned char* bytes, std::size_t size);
std::optional<ImageHeader> PeekBmpHeader(const unsigned char* bytes, std::size_t size);
std::optional<ImageHeader> PeekTiffHeader(const unsigned char* bytes, std::size_t size);

}  // namespace lesion::host

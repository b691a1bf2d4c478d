// A DICOM file's structure checked on its bytes before DCMTK parses it:
// DCMTK 3.6.7's parser recurses once per nested sequence (a few thousand
// levels overflow the stack), makes an object of every item, allocates each
// value's declared length, and inflates a deflated data set whole. The walk
// here is iterative, stores nothing but a few attributes of the pixel
// module, and inflates a deflated data set a block at a time, so that a
// hostile file is refused at the element that breaks a limit, in bounded
// time and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lesion::host {

// Sequences nested deeper are refused. Ultrasound images nest a few levels
// (functional groups, their macros, code sequences).
inline constexpr int kMaxSequenceDepth = 16;
// Data elements, items and fragments in a file: DCMTK makes an object of
// each, a few hundred bytes (100,000 ultrasound regions of 11 elements cost
// 240 MB, four million empty items a gigabyte). A cine of a few thousand
// frames with per-frame functional groups stays well below.
inline constexpr std::size_t kMaxObjects = 100000;
// What a deflated data set may inflate to before its pixel data: the
// attributes of an image, never megabytes of them.
inline constexpr std::uint64_t kMaxInflatedAttributeBytes = 16 << 20;

// What the walk found of the data set.
struct DicomStructure {
    std::string transferSyntaxUid;  // from the meta header
    bool deflated = false;
    std::uint32_t rows = 0;      // 0: not found
    std::uint32_t columns = 0;   // 0: not found
    int frames = 1;              // Number of Frames, 1 when absent or unreadable
    bool pixelDataFound = false;
};

// Walks the file in `bytes` (preamble, "DICM", meta header, data set) up to
// its end, or up to the Pixel Data element when `stopAtPixelData`. Throws
// DicomError: kNotDicom without "DICM", kMalformed for a length beyond the
// data, a delimiter out of place or a data set that does not inflate,
// kTooLarge for nesting deeper than kMaxSequenceDepth, more than kMaxObjects
// elements and items, native Pixel Data more than twice what its frames need, or a
// deflated data set that inflates beyond its limits.
DicomStructure WalkDicomStructure(const unsigned char* bytes, std::size_t size, bool stopAtPixelData = false);

}  // namespace lesion::host

// Reading one frame of a DICOM file (ultrasound, secondary capture, ...) as
// the pixels the library takes: 8-bit grey, or 8-bit BGR in that order.
//
// Read with DCMTK, decoders registered for JPEG (baseline, extended,
// lossless), JPEG-LS and RLE; uncompressed little and big endian.
// Photometric interpretations MONOCHROME1 (inverted to MONOCHROME2),
// MONOCHROME2, RGB, YBR_FULL, YBR_FULL_422 and PALETTE COLOR; 8 bits stored.
// Everything else is refused with one line naming why. The declared size is
// checked against a pixel limit before any pixel is decoded, and only the
// chosen frame is decoded. DCMTK's own logging is switched off: nothing of
// it reaches stdout or stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ultrasound_calibration.hpp"

namespace lesion::host {

// Why a DICOM file was refused.
enum class DicomFailure {
    kNotDicom,     // no "DICM" after the 128-byte preamble
    kMalformed,    // cut short or damaged
    kUnsupported,  // a transfer syntax, bit depth or photometric interpretation not read
    kTooLarge,     // Rows x Columns above DicomReadOptions::maxPixels
    kNoSuchFrame,  // DicomReadOptions::frame not among the file's frames
    kNoImage,      // no pixel data, no Rows or Columns
};

// A file that is not DICOM, is damaged, or holds what is not read. The
// message is one line, for the user.
class DicomError : public std::runtime_error {
public:
    DicomError(DicomFailure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure) {}
    DicomFailure failure() const { return failure_; }

private:
    DicomFailure failure_;
};

// "frame 4 was asked for; the image has 3 frames": the one message of a
// frame an image does not have, whatever its format.
std::string NoSuchFrameMessage(int frame, int frames);

// Rows x columns above this are refused before decoding (a 4096 x 4096
// frame; scanners write well under 2000 x 2000).
inline constexpr std::uint64_t kDefaultDicomMaxPixels = std::uint64_t{4096} * 4096;

struct DicomReadOptions {
    int frame = 1;  // 1-based
    std::uint64_t maxPixels = kDefaultDicomMaxPixels;
};

// The top-level attributes of a DICOM file whose values are text (every
// string value representation), by tag, (group << 16) | element: each value
// as stored, in the file's Specific Character Set, its several values
// joined by backslashes, trailing padding removed, at most
// kDicomAttributeBytes of it. Private attributes and group lengths are left
// out.
using DicomAttributes = std::map<std::uint32_t, std::string>;

// More of a text value than any attribute the results copy can hold (the
// longest of them, a Person Name, is 3 x 64 characters).
inline constexpr std::size_t kDicomAttributeBytes = 64 * 1024;

// What a DICOM file says of the frame read besides its pixels: how it is
// stored, its calibration, and its attributes, from which the DICOM results
// of an outline drawn on it are made. Read once, with the pixels.
struct DicomImageInfo {
    int frame = 1;       // the frame read, 1-based
    int frameCount = 1;  // Number of Frames (1 when absent)
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::string transferSyntax;  // its name, e.g. "JPEG Baseline"
    std::string photometric;     // as stored, e.g. "YBR_FULL_422"
    // The Sequence of Ultrasound Regions that holds for this frame: the
    // frame's own (per-frame functional groups) when the file has them,
    // else the shared functional groups', else the top-level one.
    std::vector<UltrasoundRegion> regions;
    DicomAttributes attributes;
};

struct DicomFrame {
    cv::Mat pixels;  // CV_8UC1 (monochrome) or CV_8UC3 (BGR)
    DicomImageInfo info;
};

// The bytes before "DICM" in a DICOM file.
inline constexpr std::size_t kDicomPreambleBytes = 128;

// Whether `bytes` start like a DICOM file: a 128-byte preamble, then "DICM".
bool LooksLikeDicom(const unsigned char* bytes, std::size_t size);

// What a DICOM file declares of its image, read up to its pixel data and no
// further: for refusing a large upload before anything is decoded.
struct DicomHeader {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    int frames = 1;  // Number of Frames (1 when absent)
};

// The header of the DICOM file in `bytes`; nothing when the bytes are not
// DICOM or end before Rows and Columns.
std::optional<DicomHeader> PeekDicomHeader(const unsigned char* bytes, std::size_t size);

// Reads frame `options.frame` of the DICOM file at `path`. Large values such
// as the pixel data are read from the file only when needed. Throws
// DicomError.
DicomFrame ReadDicomFile(const std::string& path, const DicomReadOptions& options = {});

// The same for a DICOM file held in memory (an upload). Throws DicomError.
DicomFrame ReadDicomBytes(const unsigned char* bytes, std::size_t size,
                          const DicomReadOptions& options = {});

}  // namespace lesion::host

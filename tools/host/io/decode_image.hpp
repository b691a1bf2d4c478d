// Decoding an image for the library, from a file or from bytes, behind one
// function and one table of formats: the command line and the viewer accept
// the same formats, the viewer's content types and its page's file filter
// come from the table, and a new format is one more row of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dicom_image.hpp"
#include "image_header.hpp"
#include "input_error.hpp"
#include "measurements.hpp"
#include "ultrasound_calibration.hpp"

namespace lesion::host {

struct DecodeOptions {
    std::size_t maxPixels = 0;  // refuse larger images before decoding; 0: no limit
    int frame = 0;              // the frame of a multi-frame image, from 1; 0: the first
};

struct ImageFormat;

struct DecodedImage {
    cv::Mat pixels;                       // 8-bit, 1, 3 or 4 channels (grey, BGR, BGRA), as the file holds them
    const ImageFormat* format = nullptr;  // its row of ImageFormats()
    int frame = 0;                        // the frame decoded
    int frames = 1;                       // the frames the image holds
    // What a DICOM file says of the frame read besides its pixels: its
    // calibration (the Sequence of Ultrasound Regions of the frame, from
    // which an outline's spacing follows with its rectangle, SpacingOf) and
    // the attributes its DICOM results are made from. Nothing for the other
    // formats.
    std::optional<DicomImageInfo> dicom;
};

// Why an image was refused; the viewer answers each with its own status.
enum class DecodeFailure {
    kNoData,            // zero bytes
    kUnknownFormat,     // none of the table's formats
    kEmpty,             // the header declares zero pixels
    kTooLarge,          // more than DecodeOptions::maxPixels
    kTruncated,         // the data ends before the image does
    kUndecodable,       // the decoder failed on it
    kUnsupportedPixels, // decoded, but not 8-bit with 1, 3 or 4 channels
    kNoSuchFrame        // DecodeOptions::frame beyond the image's frames
};

class DecodeError : public InputError {
public:
    DecodeError(DecodeFailure failure, const std::string& message) : InputError(message), failure_(failure) {}
    DecodeFailure failure() const { return failure_; }

private:
    DecodeFailure failure_;
};

// One format the tools accept, declared whole: its name and file names, what
// it can hold, how its bytes are recognised, its header read and its pixels
// decoded. What differs between formats is asked of the row, never of the
// name.
struct ImageFormat {
    const char* name;                     // in messages: "PNG"
    std::vector<std::string> extensions;  // the suffixes its files carry, lower case: ".png"
    const char* mediaType;                // "image/png"
    bool multiFrame;                      // may hold several frames: DecodeOptions::frame picks one,
                                          // the outline document names it
    bool calibrated;                      // may state the scanner's calibration (SpacingOf asks it)
    bool (*sniff)(const unsigned char* bytes, std::size_t size);  // whether the bytes start as its files do
    // Its size and what the decoder would refuse, from the header; nothing
    // when the header is cut short or inconsistent.
    std::optional<ImageHeader> (*peek)(const unsigned char* bytes, std::size_t size);
    DecodedImage (*decode)(const unsigned char* bytes, std::size_t size, const DecodeOptions& options);
    // How a file of the format is decoded when it is read from the file
    // rather than from its bytes (DICOM: the pixel data only where the frame
    // needs it); null: from its bytes.
    DecodedImage (*decodeFile)(const std::string& path, const DecodeOptions& options) = nullptr;
};

// The accepted formats, in the order they are tried.
const std::vector<ImageFormat>& ImageFormats();

// The format of `size` bytes and the header they declare: the first row of
// the table whose sniff accepts them and whose peek reads a header; nothing
// when no row does.
struct RecognisedImage {
    const ImageFormat* format;
    ImageHeader header;
};
std::optional<RecognisedImage> RecogniseImage(const unsigned char* bytes, std::size_t size);

// The formats' names for a message: "DICOM, PNG, JPEG, BMP or TIFF".
std::string ImageFormatNames();

// Decodes `size` bytes. The header is read first: data of no format of the
// table, a header of zero pixels or of more than `options.maxPixels`, and
// data cut short are refused before any pixel memory is allocated; then data
// that does not decode, or decodes to other than 8 bits with 1, 3 or 4
// channels. Throws DecodeError, its message a sentence about "the image".
DecodedImage DecodeImage(const unsigned char* bytes, std::size_t size, const DecodeOptions& options = {});

// The same on a file, mapped read-only (a DICOM file read from the file).
// Throws InputError naming the file when it is missing, is not a regular
// file or cannot be read, DecodeError (the message naming the file) when
// its contents are refused.
DecodedImage DecodeImageFile(const std::string& path, const DecodeOptions& options = {});

// The pixel spacing of an outline found inside `roi` of `image`: the user's
// when given, else the file's ultrasound region that holds the rectangle
// (ChoosePixelSpacing), else none with the reason.
PixelSpacingChoice SpacingOf(const DecodedImage& image, const cv::Rect& roi,
                             const std::optional<PixelSpacing>& user = std::nullopt);

}  // namespace lesion::host

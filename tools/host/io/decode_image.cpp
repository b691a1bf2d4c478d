#include "decode_image.hpp"

#include <cstdint>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "library_call.hpp"
#include "mapped_file.hpp"
#include "quiet_decode.hpp"

namespace lesion::host {

namespace {

// OpenCV's decoder, kept quiet, for the formats whose headers
// image_header.hpp reads. They hold one frame each.
DecodedImage DecodeWithOpenCv(const unsigned char* bytes, std::size_t size, const DecodeOptions&) {
    DecodedImage image;
    image.pixels = DecodeQuietly(bytes, size, cv::IMREAD_UNCHANGED);
    return image;
}

// A file with "DICM" after its preamble is DICOM, whatever the preamble holds
// (a TIFF header, in dual-format files); its size when the data set can be
// walked to its Rows and Columns.
std::optional<ImageHeader> PeekDicom(const unsigned char* bytes, std::size_t size) {
    ImageHeader header;
    const std::optional<DicomHeader> dicom = PeekDicomHeader(bytes, size);
    header.sizeKnown = dicom.has_value();
    if (dicom) {
        header.width = dicom->columns;
        header.height = dicom->rows;
    }
    return header;
}

DecodeFailure DecodeFailureOf(DicomFailure failure) {
    switch (failure) {
        case DicomFailure::kNotDicom: return DecodeFailure::kUnknownFormat;
        case DicomFailure::kUnsupported: return DecodeFailure::kUnsupportedPixels;
        case DicomFailure::kTooLarge: return DecodeFailure::kTooLarge;
        case DicomFailure::kNoSuchFrame: return DecodeFailure::kNoSuchFrame;
        case DicomFailure::kMalformed:
        case DicomFailure::kNoImage: break;
    }
    return DecodeFailure::kUndecodable;
}

DicomReadOptions DicomOptions(const DecodeOptions& options) {
    DicomReadOptions read;
    read.frame = options.frame == 0 ? 1 : options.frame;
    if (options.maxPixels > 0) read.maxPixels = options.maxPixels;
    return read;
}

// DCMTK's reader (dicom_image.hpp), from bytes or from a file: frame 1
// unless another is asked for.
template <typename Read>
DecodedImage ReadDicom(Read read) {
    try {
        DicomFrame frame = read();
        DecodedImage image;
        image.pixels = std::move(frame.pixels);
        image.frame = frame.info.frame;
        image.frames = frame.info.frameCount;
        image.dicom = std::move(frame.info);
        return image;
    } catch (const DicomError& e) {
        const DecodeFailure failure = DecodeFailureOf(e.failure());
        throw DecodeError(failure, failure == DecodeFailure::kUndecodable
                                       ? std::string("the DICOM image cannot be read: ") + e.what()
                                       : std::string(e.what()));
    }
}

DecodedImage DecodeDicom(const unsigned char* bytes, std::size_t size, const DecodeOptions& options) {
    return ReadDicom([&] { return ReadDicomBytes(bytes, size, DicomOptions(options)); });
}

DecodedImage DecodeDicomFile(const std::string& path, const DecodeOptions& options) {
    return ReadDicom([&] { return ReadDicomFile(path, DicomOptions(options)); });
}

}  // namespace

const std::vector<ImageFormat>& ImageFormats() {
    // name, extensions, media type, multi-frame, calibrated, sniff, peek,
    // decode, decode from the file. DICOM first: DICM at offset 128 decides
    // over whatever its preamble holds.
    static const std::vector<ImageFormat> formats = {
        {"DICOM", {".dcm", ".dicom"}, "application/dicom", true, true, LooksLikeDicom, PeekDicom, DecodeDicom,
         DecodeDicomFile},
        {"PNG", {".png"}, "image/png", false, false, LooksLikePng, PeekPngHeader, DecodeWithOpenCv},
        {"JPEG", {".jpg", ".jpeg"}, "image/jpeg", false, false, LooksLikeJpeg, PeekJpegHeader, DecodeWithOpenCv},
        {"BMP", {".bmp"}, "image/bmp", false, false, LooksLikeBmp, PeekBmpHeader, DecodeWithOpenCv},
        {"TIFF", {".tif", ".tiff"}, "image/tiff", false, false, LooksLikeTiff, PeekTiffHeader, DecodeWithOpenCv},
    };
    return formats;
}

std::optional<RecognisedImage> RecogniseImage(const unsigned char* bytes, std::size_t size) {
    for (const ImageFormat& format : ImageFormats())
        if (format.sniff(bytes, size))
            if (std::optional<ImageHeader> header = format.peek(bytes, size))
                return RecognisedImage{&format, std::move(*header)};
    return std::nullopt;
}

std::string ImageFormatNames() {
    const auto& formats = ImageFormats();
    std::string names;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
        names += formats[i].name;
    }
    return names;
}

namespace {

// The format of `size` bytes, refused from its header when it is empty, too
// large, not what the library takes, or cut short, before any pixel memory
// is allocated.
const ImageFormat& CheckedFormat(const unsigned char* bytes, std::size_t size, const DecodeOptions& options) {
    if (size == 0) throw DecodeError(DecodeFailure::kNoData, "the image has no bytes");
    const std::optional<RecognisedImage> recognised = RecogniseImage(bytes, size);
    if (!recognised)
        throw DecodeError(DecodeFailure::kUnknownFormat, "the data is not a " + ImageFormatNames() + " image");
    const ImageFormat& format = *recognised->format;
    const ImageHeader& header = recognised->header;
    const std::string name = format.name;
    if (header.sizeKnown && (header.width <= 0 || header.height <= 0))
        throw DecodeError(DecodeFailure::kEmpty, "the " + name + " header declares an empty image");
    // Both sides are below 2^32, so their product fits 64 unsigned bits.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    if (header.sizeKnown && options.maxPixels > 0 && pixels > options.maxPixels)
        throw DecodeError(DecodeFailure::kTooLarge,
                          "the " + name + " image is " + std::to_string(header.width) + " x " +
                              std::to_string(header.height) + " pixels; the limit is " +
                              std::to_string(options.maxPixels) + " pixels");
    // What the library cannot take is refused from the header, before the
    // decoder allocates for it.
    if (!header.unsupported.empty())
        throw DecodeError(DecodeFailure::kUnsupportedPixels, "the " + name + " image " + header.unsupported);
    if (header.truncated) throw DecodeError(DecodeFailure::kTruncated, "the " + name + " image is cut short");

    // A format of one frame has frame 1 alone; a multi-frame one checks the
    // frame against its own count.
    if (options.frame > 1 && !format.multiFrame)
        throw DecodeError(DecodeFailure::kNoSuchFrame, NoSuchFrameMessage(options.frame, 1));
    return format;
}

// The decoder's result checked: pixels, within the limit, of a type the
// library takes.
DecodedImage Checked(DecodedImage image, const ImageFormat& format, const DecodeOptions& options) {
    image.format = &format;
    if (image.pixels.empty())
        throw DecodeError(DecodeFailure::kUndecodable, std::string("the ") + format.name + " image cannot be decoded");
    // The decoder's own size, in case it read the header differently.
    if (options.maxPixels > 0 && image.pixels.total() > options.maxPixels)
        throw DecodeError(DecodeFailure::kTooLarge, "the image is over the pixel limit");
    const std::string unfit = PixelTypeRefusal(image.pixels);
    if (!unfit.empty()) throw DecodeError(DecodeFailure::kUnsupportedPixels, unfit);
    return image;
}

}  // namespace

DecodedImage DecodeImage(const unsigned char* bytes, std::size_t size, const DecodeOptions& options) {
    const ImageFormat& format = CheckedFormat(bytes, size, options);
    return Checked(format.decode(bytes, size, options), format, options);
}

DecodedImage DecodeImageFile(const std::string& path, const DecodeOptions& options) {
    std::optional<MappedFile> file;
    try {
        file.emplace(path);
    } catch (const std::runtime_error& e) {
        throw InputError("image " + path + " " + e.what());
    }
    try {
        const ImageFormat& format = CheckedFormat(file->data(), file->size(), options);
        return Checked(format.decodeFile != nullptr ? format.decodeFile(path, options)
                                                    : format.decode(file->data(), file->size(), options),
                       format, options);
    } catch (const DecodeError& e) {
        const bool unread = e.failure() != DecodeFailure::kTooLarge && e.failure() != DecodeFailure::kUnsupportedPixels &&
                            e.failure() != DecodeFailure::kNoSuchFrame;
        throw DecodeError(e.failure(), (unread ? "cannot decode image " : "image ") + path + ": " + e.what());
    }
}

PixelSpacingChoice SpacingOf(const DecodedImage& image, const cv::Rect& roi,
                             const std::optional<PixelSpacing>& user) {
    static const std::vector<UltrasoundRegion> kNone;
    const bool calibrated = image.format != nullptr && image.format->calibrated;
    return ChoosePixelSpacing(image.dicom ? image.dicom->regions : kNone, roi, calibrated, user);
}

}  // namespace lesion::host

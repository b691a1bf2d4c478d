#include "dicom_image.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <ostream>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofconsol.h>

namespace lesion::host {

namespace {

constexpr std::size_t kPreambleSize = 128;
// Values longer than this stay in the file until they are needed: the pixel
// data of a file read from a path is read frame by frame, if at all.
constexpr Uint32 kLazyValueLength = 4096;

// Once per process: DCMTK's logger off (its warnings on damaged files would
// otherwise go to stderr) and its console streams to nowhere, then the
// decoders. Converting YCbCr to RGB is the JPEG decoders' default.
void SetUpDcmtk() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        static std::ostream nowhere(nullptr);
        ofConsole.setCout(&nowhere);
        ofConsole.setCerr(&nowhere);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

bool Readable(E_TransferSyntax xfer) {
    switch (xfer) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_DeflatedLittleEndianExplicit:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
    case EXS_RLELossless:
        return true;
    default:
        return false;
    }
}

enum class Colour { Monochrome1, Monochrome2, Rgb, YbrFull, YbrFull422, Palette };

bool ParsePhotometric(const std::string& name, Colour& colour) {
    static const struct { const char* name; Colour colour; } kTable[] = {
        {"MONOCHROME1", Colour::Monochrome1}, {"MONOCHROME2", Colour::Monochrome2},
        {"RGB", Colour::Rgb},                 {"YBR_FULL", Colour::YbrFull},
        {"YBR_FULL_422", Colour::YbrFull422}, {"PALETTE COLOR", Colour::Palette}};
    for (const auto& entry : kTable)
        if (name == entry.name) {
            colour = entry.colour;
            return true;
        }
    return false;
}

std::uint16_t RequiredUint16(DcmItem& item, const DcmTagKey& tag, const char* name) {
    Uint16 value = 0;
    if (item.findAndGetUint16(tag, value).bad())
        throw DicomError(std::string("the file has no ") + name + ": it holds no image");
    return value;
}

std::vector<UltrasoundRegion> RegionsOf(DcmSequenceOfItems& sequence) {
    std::vector<UltrasoundRegion> regions;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        if (item == nullptr) continue;
        UltrasoundRegion r;
        auto bound = [item](const DcmTagKey& tag, std::optional<std::uint32_t>& to) {
            Uint32 v = 0;
            if (item->findAndGetUint32(tag, v).good()) to = v;
        };
        auto code = [item](const DcmTagKey& tag, std::optional<int>& to) {
            Uint16 v = 0;
            if (item->findAndGetUint16(tag, v).good()) to = v;
        };
        auto delta = [item](const DcmTagKey& tag, std::optional<double>& to) {
            Float64 v = 0.0;
            if (item->findAndGetFloat64(tag, v).good()) to = v;
        };
        bound(DCM_RegionLocationMinX0, r.minX0);
        bound(DCM_RegionLocationMinY0, r.minY0);
        bound(DCM_RegionLocationMaxX1, r.maxX1);
        bound(DCM_RegionLocationMaxY1, r.maxY1);
        code(DCM_RegionSpatialFormat, r.spatialFormat);
        code(DCM_RegionDataType, r.dataType);
        code(DCM_PhysicalUnitsXDirection, r.unitsX);
        code(DCM_PhysicalUnitsYDirection, r.unitsY);
        delta(DCM_PhysicalDeltaX, r.deltaX);
        delta(DCM_PhysicalDeltaY, r.deltaY);
        regions.push_back(r);
    }
    return regions;
}

// The frame's own regions (inside its item of the Per-frame Functional Groups
// Sequence, at any depth), else the shared functional groups', else the
// top-level sequence.
std::vector<UltrasoundRegion> RegionsForFrame(DcmDataset& dataset, int frame) {
    DcmSequenceOfItems* regions = nullptr;
    DcmItem* group = nullptr;
    if (dataset.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, group, frame - 1)
            .good() &&
        group != nullptr &&
        group->findAndGetSequence(DCM_SequenceOfUltrasoundRegions, regions, OFTrue).good() &&
        regions != nullptr)
        return RegionsOf(*regions);
    group = nullptr;
    if (dataset.findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, group, 0).good() &&
        group != nullptr &&
        group->findAndGetSequence(DCM_SequenceOfUltrasoundRegions, regions, OFTrue).good() &&
        regions != nullptr)
        return RegionsOf(*regions);
    if (dataset.findAndGetSequence(DCM_SequenceOfUltrasoundRegions, regions).good() &&
        regions != nullptr)
        return RegionsOf(*regions);
    return {};
}

std::uint32_t LittleEndian32(const Uint8* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

DcmPixelSequence& PixelFragments(DcmDataset& dataset, E_TransferSyntax xfer) {
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence)
            .bad() ||
        sequence == nullptr)
        throw DicomError("the compressed pixel data is not a sequence of fragments");
    return *sequence;
}

// Fragment `index` (1: the first after the offset table) and its length;
// throws when it is missing or unreadable.
const Uint8* Fragment(DcmPixelSequence& sequence, unsigned long index, std::uint32_t& length,
                      const std::string& which) {
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (sequence.getItem(fragment, index).bad() || fragment == nullptr ||
        fragment->getUint8Array(bytes).bad() || (bytes == nullptr && fragment->getLength() > 0))
        throw DicomError(which + "cannot be read");
    length = fragment->getLength();
    return bytes;
}

// DCMTK 3.6.7's RLE decoder trusts each frame's segment offsets and reads
// past its fragment when one points outside it, so every frame's header is
// checked first: one fragment per frame after the offset table, a 64-byte
// header naming one segment per sample, offsets rising inside the fragment.
void CheckRleFrames(DcmDataset& dataset, E_TransferSyntax xfer, long frames,
                    std::uint16_t samples) {
    DcmPixelSequence& sequence = PixelFragments(dataset, xfer);
    if (sequence.card() != static_cast<unsigned long>(frames) + 1)
        throw DicomError("the RLE pixel data holds " + std::to_string(sequence.card()) +
                         " items for " + std::to_string(frames) +
                         " frames (an offset table and one fragment a frame)");
    for (long frame = 1; frame <= frames; ++frame) {
        const std::string which = "RLE frame " + std::to_string(frame) + ": ";
        std::uint32_t length = 0;
        const Uint8* bytes = Fragment(sequence, static_cast<unsigned long>(frame), length, which);
        if (length < 64) throw DicomError(which + "no 64-byte header");
        const std::uint32_t segments = LittleEndian32(bytes);
        if (segments != samples)
            throw DicomError(which + std::to_string(segments) + " segments for " +
                             std::to_string(samples) + " samples per pixel");
        std::uint32_t previous = 0;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t offset = LittleEndian32(bytes + 4 + 4 * s);
            if ((s == 0 && offset != 64) || offset < previous || offset >= length)
                throw DicomError(which + "segment " + std::to_string(s + 1) +
                                 " does not start inside its fragment");
            previous = offset;
        }
    }
}

// Whether a JPEG or JPEG-LS stream's markers lead from its start of image
// to a frame header, each segment's length inside the data. DCMTK 3.6.7
// scans them for the bit depth without such checks and loops for ever on
// some damaged headers.
bool JpegHeaderIsSound(const Uint8* bytes, std::uint32_t length) {
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    std::uint32_t at = 2;
    while (at + 1 < length) {
        if (bytes[at] != 0xFF) return false;
        const Uint8 marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || at + 3 >= length) return false;  // ends before a frame header
        const std::uint32_t segment = std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (segment < 2 || at + 2 + segment > length) return false;
        const bool frameHeader = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                  marker != 0xC8 && marker != 0xCC) ||
                                 marker == 0xF7;  // JPEG-LS
        if (frameHeader) return true;
        at += 2 + segment;
    }
    return false;
}

// Every fragment that starts a JPEG stream (the first one must) has a
// sound header.
void CheckJpegFrames(DcmDataset& dataset, E_TransferSyntax xfer) {
    DcmPixelSequence& sequence = PixelFragments(dataset, xfer);
    if (sequence.card() < 2) throw DicomError("the compressed pixel data holds no fragment");
    for (unsigned long index = 1; index < sequence.card(); ++index) {
        const std::string which = "compressed fragment " + std::to_string(index) + ": ";
        std::uint32_t length = 0;
        const Uint8* bytes = Fragment(sequence, index, length, which);
        const bool startsStream = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
        if (index == 1 && !startsStream) throw DicomError(which + "does not start a JPEG stream");
        if (startsStream && !JpegHeaderIsSound(bytes, length))
            throw DicomError(which + "its JPEG header is damaged");
    }
}

std::string FramesText(long count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// Everything is checked from the attributes first; only then is the one
// frame decoded.
DicomFrame DecodeFrame(DcmFileFormat& file, const DicomReadOptions& options) {
    DcmDataset& dataset = *file.getDataset();
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    const DcmXfer xferInfo(xfer);
    if (!Readable(xfer)) {
        OFString uid;
        file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid);
        const std::string name = xfer == EXS_Unknown ? "unknown (" + std::string(uid.c_str()) + ")"
                                                     : std::string(xferInfo.getXferName());
        throw DicomError("transfer syntax " + name +
                         " is not read (read: uncompressed, JPEG baseline, extended and "
                         "lossless, JPEG-LS, RLE)");
    }
    if (!dataset.tagExists(DCM_PixelData)) throw DicomError("the file holds no pixel data");

    const std::uint64_t rows = RequiredUint16(dataset, DCM_Rows, "Rows");
    const std::uint64_t columns = RequiredUint16(dataset, DCM_Columns, "Columns");
    if (rows == 0 || columns == 0) throw DicomError("the image has no pixels (Rows or Columns 0)");
    if (rows * columns > options.maxPixels)
        throw DicomError("the image is " + std::to_string(columns) + " x " + std::to_string(rows) +
                         " pixels, above the limit of " + std::to_string(options.maxPixels));

    const std::uint16_t bitsAllocated = RequiredUint16(dataset, DCM_BitsAllocated, "Bits Allocated");
    const std::uint16_t bitsStored = RequiredUint16(dataset, DCM_BitsStored, "Bits Stored");
    if (bitsAllocated != 8 || bitsStored != 8)
        throw DicomError(std::to_string(bitsStored) + " bits stored in " +
                         std::to_string(bitsAllocated) + "; only 8-bit pixels are read");
    Uint16 pixelRepresentation = 0;
    dataset.findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    if (pixelRepresentation != 0) throw DicomError("signed pixels are not read");

    OFString photometricText;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometricText);
    const std::string photometric = photometricText.c_str();
    Colour colour{};
    if (!ParsePhotometric(photometric, colour))
        throw DicomError("photometric interpretation " +
                         (photometric.empty() ? std::string("(none)") : photometric) +
                         " is not read (read: MONOCHROME1, MONOCHROME2, RGB, YBR_FULL, "
                         "YBR_FULL_422, PALETTE COLOR)");
    const std::uint16_t samples = RequiredUint16(dataset, DCM_SamplesPerPixel, "Samples per Pixel");
    const bool single = colour == Colour::Monochrome1 || colour == Colour::Monochrome2 ||
                        colour == Colour::Palette;
    if (samples != (single ? 1 : 3))
        throw DicomError(photometric + " with " + std::to_string(samples) + " samples per pixel");

    Sint32 declaredFrames = 1;
    if (dataset.tagExists(DCM_NumberOfFrames) &&
        dataset.findAndGetSint32(DCM_NumberOfFrames, declaredFrames).bad())
        throw DicomError("Number of Frames is not a number");
    if (declaredFrames < 1)
        throw DicomError("Number of Frames is " + std::to_string(declaredFrames));
    if (options.frame < 1 || options.frame > declaredFrames)
        throw DicomError("frame " + std::to_string(options.frame) + " asked, the file holds " +
                         FramesText(declaredFrames));

    // Uncompressed: the value must hold every frame (a cut file declares
    // more than it has; DCMTK would pad it with black).
    if (!xferInfo.isEncapsulated()) {
        DcmElement* pixelData = nullptr;
        dataset.findAndGetElement(DCM_PixelData, pixelData);
        const std::uint64_t perFrame =
            rows * columns * (colour == Colour::YbrFull422 ? 2 : samples);
        const std::uint64_t length = pixelData != nullptr ? pixelData->getLength() : 0;
        if (length < perFrame * static_cast<std::uint64_t>(declaredFrames))
            throw DicomError("the pixel data holds " + std::to_string(length) + " bytes, " +
                             FramesText(declaredFrames) + " of " + std::to_string(columns) +
                             " x " + std::to_string(rows) + " need " +
                             std::to_string(perFrame * declaredFrames) + " (a cut file?)");
    }

    if (xfer == EXS_RLELossless) CheckRleFrames(dataset, xfer, declaredFrames, samples);
    if (xferInfo.isEncapsulated() && xfer != EXS_RLELossless) CheckJpegFrames(dataset, xfer);

    DicomFrame out;
    out.frame = options.frame;
    out.frameCount = declaredFrames;
    out.transferSyntax = xferInfo.getXferName();
    out.photometric = photometric;
    out.regions = RegionsForFrame(dataset, options.frame);

    // The stored values as they are: no modality rescale; colour output has
    // no VOI window to apply.
    DicomImage image(&file, xfer,
                     CIF_UsePartialAccessToPixelData | CIF_IgnoreModalityTransformation,
                     static_cast<unsigned long>(options.frame - 1), 1);
    const auto failure = [&](const std::string& detail) {
        return DicomError("cannot decode frame " + std::to_string(options.frame) + " of " +
                          FramesText(declaredFrames) + " (" + out.transferSyntax + ", " +
                          photometric + ")" + detail);
    };
    if (image.getStatus() != EIS_Normal)
        throw failure(std::string(": ") + DicomImage::getString(image.getStatus()));
    if (image.getWidth() != columns || image.getHeight() != rows)
        throw failure(": the decoded size is not Columns x Rows");
    const int width = static_cast<int>(columns), height = static_cast<int>(rows);
    if (image.isMonochrome()) {
        // The stored values themselves: DCMTK's own MONOCHROME1 output is
        // off by one for most values, so the inversion is done here.
        const DiPixel* stored = image.getInterData();
        if (stored == nullptr || stored->getRepresentation() != EPR_Uint8 ||
            stored->getCount() < rows * columns || stored->getData() == nullptr)
            throw failure("");
        const cv::Mat values(height, width, CV_8UC1, const_cast<void*>(stored->getData()));
        if (colour == Colour::Monochrome1)
            cv::subtract(cv::Scalar(255), values, out.pixels);
        else
            values.copyTo(out.pixels);
        return out;
    }
    const void* data = image.getOutputData(8, 0, 0);
    if (data == nullptr) throw failure("");
    cv::cvtColor(cv::Mat(height, width, CV_8UC3, const_cast<void*>(data)), out.pixels,
                 cv::COLOR_RGB2BGR);
    return out;
}

DicomFrame Decode(DcmFileFormat& file, const DicomReadOptions& options) {
    try {
        return DecodeFrame(file, options);
    } catch (const std::bad_alloc&) {
        throw DicomError("out of memory decoding the image");
    } catch (const cv::Exception& e) {
        throw DicomError(std::string("cannot convert the decoded frame: ") + e.what());
    }
}

constexpr const char* kNotDicom = "not a DICOM file (no DICM after the 128-byte preamble)";

// Every value read into memory; up to `stopAt` (DCM_UndefinedTagKey: all).
OFCondition ParseBytes(DcmFileFormat& file, const unsigned char* bytes, std::size_t size,
                       const DcmTagKey& stopAt) {
    SetUpDcmtk();
    DcmInputBufferStream stream;
    stream.setBuffer(bytes, static_cast<offile_off_t>(size));
    stream.setEos();
    file.transferInit();
    const OFCondition status =
        file.readUntilTag(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, stopAt);
    file.transferEnd();
    return status;
}

std::string ParseFailure(const OFCondition& status) {
    return std::string("truncated or malformed DICOM file (") + status.text() + ")";
}

}  // namespace

bool LooksLikeDicom(const unsigned char* bytes, std::size_t size) {
    return bytes != nullptr && size >= kPreambleSize + 4 &&
           std::memcmp(bytes + kPreambleSize, "DICM", 4) == 0;
}

std::optional<DicomHeader> PeekDicomHeader(const unsigned char* bytes, std::size_t size) {
    if (!LooksLikeDicom(bytes, size)) return std::nullopt;
    DcmFileFormat file;
    // Stopping at the pixel data leaves it unread; a parse error after Rows
    // and Columns still gives them.
    ParseBytes(file, bytes, size, DCM_PixelData);
    DcmDataset& dataset = *file.getDataset();
    Uint16 rows = 0, columns = 0;
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad() ||
        dataset.findAndGetUint16(DCM_Columns, columns).bad())
        return std::nullopt;
    DicomHeader header;
    header.rows = rows;
    header.columns = columns;
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).good()) header.frames = frames;
    return header;
}

DicomFrame ReadDicomFile(const std::string& path, const DicomReadOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw DicomError("does not exist or is not a file");
    unsigned char head[kPreambleSize + 4] = {};
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw DicomError("cannot open the file");
    probe.read(reinterpret_cast<char*>(head), sizeof head);
    if (!LooksLikeDicom(head, static_cast<std::size_t>(probe.gcount())))
        throw DicomError(kNotDicom);
    probe.close();

    SetUpDcmtk();
    DcmFileFormat file;
    const OFCondition status =
        file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, kLazyValueLength,
                      ERM_fileOnly);
    if (status.bad()) throw DicomError(ParseFailure(status));
    return Decode(file, options);
}

DicomFrame ReadDicomBytes(const unsigned char* bytes, std::size_t size,
                          const DicomReadOptions& options) {
    if (!LooksLikeDicom(bytes, size)) throw DicomError(kNotDicom);
    DcmFileFormat file;
    const OFCondition status = ParseBytes(file, bytes, size, DCM_UndefinedTagKey);
    if (status.bad()) throw DicomError(ParseFailure(status));
    return Decode(file, options);
}

}  // namespace lesion::host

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

#include "dicom_structure.hpp"
#include "mapped_file.hpp"

namespace lesion::host {

namespace {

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

// What the image attributes declare: its size, samples and frames.
struct PixelModule {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint16_t samples = 0;
    Colour colour{};
    std::string photometric;
    long frames = 1;
};

std::string FramesText(long count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

std::uint16_t RequiredUint16(DcmItem& item, const DcmTagKey& tag, const char* name) {
    Uint16 value = 0;
    if (item.findAndGetUint16(tag, value).bad())
        throw DicomError(DicomFailure::kNoImage, std::string("the file has no ") + name + ": it holds no image");
    return value;
}

// In file order, one past the rules' count at most. Walked from item to
// item: getItem(i) seeks from the first each time, quadratic in the count.
std::vector<UltrasoundRegion> RegionsOf(DcmSequenceOfItems& sequence) {
    std::vector<UltrasoundRegion> regions;
    for (DcmObject* object = sequence.nextInContainer(nullptr);
         object != nullptr && regions.size() <= kMaxUltrasoundRegions; object = sequence.nextInContainer(object)) {
        auto* item = OFstatic_cast(DcmItem*, object);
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

// The frame's own regions (in its item of the Per-frame Functional Groups
// Sequence), else the shared functional groups', else the top-level
// sequence. Only where they belong: a sequence nested deeper (in a
// Derivation Image Sequence, say) describes another image.
std::vector<UltrasoundRegion> RegionsForFrame(DcmDataset& dataset, int frame) {
    DcmSequenceOfItems* regions = nullptr;
    DcmItem* group = nullptr;
    if (dataset.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, group, frame - 1)
            .good() &&
        group != nullptr &&
        group->findAndGetSequence(DCM_SequenceOfUltrasoundRegions, regions).good() &&
        regions != nullptr)
        return RegionsOf(*regions);
    group = nullptr;
    if (dataset.findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, group, 0).good() &&
        group != nullptr &&
        group->findAndGetSequence(DCM_SequenceOfUltrasoundRegions, regions).good() &&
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
        throw DicomError(DicomFailure::kMalformed, "the compressed pixel data is not a sequence of fragments");
    return *sequence;
}

// The first `bytes` bytes of fragment `index` (1: the first after the
// offset table; all of it when shorter) and its length, read without
// loading the rest: a fragment read from a file stays there. Throws when it
// is missing or unreadable.
std::vector<Uint8> FragmentHead(DcmPixelSequence& sequence, unsigned long index, std::uint32_t bytes,
                                std::uint32_t& length, const std::string& which) {
    DcmPixelItem* fragment = nullptr;
    if (sequence.getItem(fragment, index).bad() || fragment == nullptr)
        throw DicomError(DicomFailure::kMalformed, which + "cannot be read");
    length = fragment->getLength();
    std::vector<Uint8> head(std::min(bytes, length));
    if (!head.empty() && fragment->getPartialValue(head.data(), 0, static_cast<Uint32>(head.size())).bad())
        throw DicomError(DicomFailure::kMalformed, which + "cannot be read");
    return head;
}

// DCMTK 3.6.7's RLE decoder trusts each frame's segment offsets and reads
// past its fragment when one points outside it, so every frame's header is
// checked first: one fragment per frame after the offset table, a 64-byte
// header naming one segment per sample, offsets rising inside the fragment.
void CheckRleFrames(DcmDataset& dataset, E_TransferSyntax xfer, long frames,
                    std::uint16_t samples) {
    DcmPixelSequence& sequence = PixelFragments(dataset, xfer);
    if (sequence.card() != static_cast<unsigned long>(frames) + 1)
        throw DicomError(DicomFailure::kMalformed, "the RLE pixel data holds " + std::to_string(sequence.card()) +
                         " items for " + std::to_string(frames) +
                         " frames (an offset table and one fragment a frame)");
    for (long frame = 1; frame <= frames; ++frame) {
        const std::string which = "RLE frame " + std::to_string(frame) + ": ";
        std::uint32_t length = 0;
        const std::vector<Uint8> head = FragmentHead(sequence, static_cast<unsigned long>(frame), 64, length, which);
        const Uint8* bytes = head.data();
        if (length < 64) throw DicomError(DicomFailure::kMalformed, which + "no 64-byte header");
        const std::uint32_t segments = LittleEndian32(bytes);
        if (segments != samples)
            throw DicomError(DicomFailure::kMalformed, which + std::to_string(segments) + " segments for " +
                             std::to_string(samples) + " samples per pixel");
        std::uint32_t previous = 0;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t offset = LittleEndian32(bytes + 4 + 4 * s);
            if ((s == 0 && offset != 64) || offset < previous || offset >= length)
                throw DicomError(DicomFailure::kMalformed, which + "segment " + std::to_string(s + 1) +
                                 " does not start inside its fragment");
            previous = offset;
        }
    }
}

// What a JPEG or JPEG-LS frame header declares.
struct JpegFrameHeader {
    unsigned precision = 0;
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned components = 0;
};

// The frame header the markers of a JPEG or JPEG-LS stream lead to from its
// start of image, each segment's length inside the stream, in the first
// `available` of its `length` bytes; nothing when they lead elsewhere, and
// `needMore` when the bytes ran out first. DCMTK 3.6.7 scans them for the bit
// depth without such checks and loops for ever on some damaged headers.
std::optional<JpegFrameHeader> FindJpegFrameHeader(const Uint8* bytes, std::uint32_t available,
                                                   std::uint32_t length, bool& needMore) {
    needMore = false;
    if (available < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::uint32_t at = 2;
    const auto outOfReach = [&](std::uint64_t end) {
        if (end <= available) return false;
        needMore = end <= length;
        return true;
    };
    for (;;) {
        if (outOfReach(std::uint64_t{at} + 2)) return std::nullopt;
        if (bytes[at] != 0xFF) return std::nullopt;
        const Uint8 marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || outOfReach(std::uint64_t{at} + 4)) return std::nullopt;
        const std::uint32_t segment = std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (segment < 2 || std::uint64_t{at} + 2 + segment > length) return std::nullopt;
        const bool frameHeader = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC) ||
                                 marker == 0xF7;  // JPEG-LS
        if (frameHeader) {
            if (segment < 8 || outOfReach(std::uint64_t{at} + 10)) return std::nullopt;
            const Uint8* f = bytes + at + 4;
            return JpegFrameHeader{f[0], std::uint32_t{f[1]} << 8 | f[2], std::uint32_t{f[3]} << 8 | f[4], f[5]};
        }
        at += 2 + segment;
    }
}

// Enough for any JPEG header of an image: its tables and a few application
// segments.
constexpr std::uint32_t kJpegHeaderBytes = 4096;
constexpr std::uint32_t kLongestJpegHeaderBytes = 1 << 20;

// Every fragment that starts a JPEG stream (the first one must) has a
// sound header describing the image: its size, components and 8 bits,
// since a smaller frame decodes into the rest of a buffer of Rows x Columns
// left as it was (memory of other requests), and a larger one is another
// image. One stream a frame. Returns the index of each frame's first
// fragment.
std::vector<unsigned long> CheckJpegFrames(DcmPixelSequence& sequence, const PixelModule& m) {
    if (sequence.card() < 2)
        throw DicomError(DicomFailure::kMalformed, "the compressed pixel data holds no fragment");
    std::vector<unsigned long> starts;
    for (unsigned long index = 1; index < sequence.card(); ++index) {
        const std::string which = "compressed fragment " + std::to_string(index) + ": ";
        std::uint32_t length = 0;
        std::vector<Uint8> head = FragmentHead(sequence, index, kJpegHeaderBytes, length, which);
        const bool startsStream = head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
        if (index == 1 && !startsStream)
            throw DicomError(DicomFailure::kMalformed, which + "does not start a JPEG stream");
        if (!startsStream) continue;
        bool needMore = false;
        std::optional<JpegFrameHeader> header =
            FindJpegFrameHeader(head.data(), static_cast<std::uint32_t>(head.size()), length, needMore);
        if (needMore) {
            head = FragmentHead(sequence, index, kLongestJpegHeaderBytes, length, which);
            header = FindJpegFrameHeader(head.data(), static_cast<std::uint32_t>(head.size()), length, needMore);
        }
        if (!header) throw DicomError(DicomFailure::kMalformed, which + "its JPEG header is damaged");
        if (header->rows != m.rows || header->columns != m.columns || header->components != m.samples ||
            header->precision != 8)
            throw DicomError(DicomFailure::kMalformed,
                             which + "its JPEG frame header says " + std::to_string(header->columns) + " x " +
                                 std::to_string(header->rows) + " pixels, " + std::to_string(header->components) +
                                 " components, " + std::to_string(header->precision) + " bits; the image is " +
                                 std::to_string(m.columns) + " x " + std::to_string(m.rows) + ", " +
                                 std::to_string(m.samples) + " components, 8 bits");
        starts.push_back(index);
    }
    if (starts.size() != static_cast<std::size_t>(m.frames))
        throw DicomError(DicomFailure::kMalformed, "the compressed pixel data holds " +
                                                       std::to_string(starts.size()) + " JPEG streams for " +
                                                       FramesText(m.frames));
    return starts;
}

// An empty basic offset table where frames span several fragments: DCMTK
// 3.6.7 finds no frame after the first ("Cannot determine start fragment").
// The table is made from the fragments that start each frame's stream.
void FillOffsetTable(DcmPixelSequence& sequence, const std::vector<unsigned long>& starts) {
    DcmPixelItem* table = nullptr;
    if (starts.size() < 2 || sequence.getItem(table, 0).bad() || table == nullptr || table->getLength() != 0) return;
    DcmOffsetList frameSizes;
    for (std::size_t f = 0; f < starts.size(); ++f) {
        const unsigned long end = f + 1 < starts.size() ? starts[f + 1] : sequence.card();
        Uint32 size = 0;
        for (unsigned long index = starts[f]; index < end; ++index) {
            DcmPixelItem* fragment = nullptr;
            if (sequence.getItem(fragment, index).good() && fragment != nullptr) size += fragment->getLength() + 8;
        }
        frameSizes.push_back(size);
    }
    if (table->createOffsetTable(frameSizes).bad())
        throw DicomError(DicomFailure::kMalformed, "the compressed pixel data's offset table cannot be made");
}

// Transfer syntaxes newer than DCMTK 3.6.7, which knows neither their UIDs
// nor their names: named so that a refusal says what the file holds.
const struct {
    const char* uid;
    const char* name;
} kNewerSyntaxes[] = {
    {"1.2.840.10008.1.2.4.110", "JPEG XL Lossless"},
    {"1.2.840.10008.1.2.4.111", "JPEG XL JPEG Recompression"},
    {"1.2.840.10008.1.2.4.112", "JPEG XL"},
    {"1.2.840.10008.1.2.4.201", "High-Throughput JPEG 2000 Lossless"},
    {"1.2.840.10008.1.2.4.202", "High-Throughput JPEG 2000 with RPCL Options Lossless"},
    {"1.2.840.10008.1.2.4.203", "High-Throughput JPEG 2000"},
};

// Refuses the transfer syntax of the meta header unless a decoder for it is
// registered, by name, before anything is parsed: DCMTK would read the data
// set of a syntax it does not know as explicit VR little endian and find no
// pixel data in it. An empty UID (no meta header element) is DCMTK's to
// detect.
void CheckTransferSyntax(const std::string& uid) {
    if (uid.empty()) return;
    const DcmXfer xfer(uid.c_str());
    if (Readable(xfer.getXfer())) return;
    std::string name = xfer.getXfer() == EXS_Unknown ? "unknown" : xfer.getXferName();
    for (const auto& newer : kNewerSyntaxes)
        if (uid == newer.uid) name = newer.name;
    throw DicomError(DicomFailure::kUnsupported,
                     "transfer syntax " + name + " (" + uid +
                         ") is not read (read: uncompressed, JPEG baseline, extended and lossless, JPEG-LS, RLE)");
}

// The transfer syntax the data set was read in, refused unless a decoder
// for it is registered.
E_TransferSyntax ReadableTransferSyntax(DcmFileFormat& file) {
    const E_TransferSyntax xfer = file.getDataset()->getOriginalXfer();
    if (Readable(xfer)) return xfer;
    throw DicomError(DicomFailure::kUnsupported, std::string("transfer syntax ") + DcmXfer(xfer).getXferName() +
                                                     " is not read (read: uncompressed, JPEG baseline, extended "
                                                     "and lossless, JPEG-LS, RLE)");
}


PixelModule ReadPixelModule(DcmDataset& dataset, const DicomReadOptions& options) {
    if (!dataset.tagExists(DCM_PixelData)) throw DicomError(DicomFailure::kNoImage, "the file holds no pixel data");
    PixelModule m;
    m.rows = RequiredUint16(dataset, DCM_Rows, "Rows");
    m.columns = RequiredUint16(dataset, DCM_Columns, "Columns");
    if (m.rows == 0 || m.columns == 0)
        throw DicomError(DicomFailure::kNoImage, "the image has no pixels (Rows or Columns 0)");
    if (m.rows * m.columns > options.maxPixels)
        throw DicomError(DicomFailure::kTooLarge, "the image is " + std::to_string(m.columns) + " x " +
                                                      std::to_string(m.rows) + " pixels, above the limit of " +
                                                      std::to_string(options.maxPixels));

    const std::uint16_t bitsAllocated = RequiredUint16(dataset, DCM_BitsAllocated, "Bits Allocated");
    const std::uint16_t bitsStored = RequiredUint16(dataset, DCM_BitsStored, "Bits Stored");
    if (bitsAllocated != 8 || bitsStored != 8)
        throw DicomError(DicomFailure::kUnsupported, std::to_string(bitsStored) + " bits stored in " +
                                                         std::to_string(bitsAllocated) +
                                                         "; only 8-bit pixels are read");
    Uint16 pixelRepresentation = 0;
    dataset.findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    if (pixelRepresentation != 0) throw DicomError(DicomFailure::kUnsupported, "signed pixels are not read");

    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    m.photometric = photometric.c_str();
    if (!ParsePhotometric(m.photometric, m.colour))
        throw DicomError(DicomFailure::kUnsupported,
                         "photometric interpretation " + (m.photometric.empty() ? std::string("(none)") : m.photometric) +
                             " is not read (read: MONOCHROME1, MONOCHROME2, RGB, YBR_FULL, YBR_FULL_422, PALETTE COLOR)");
    m.samples = RequiredUint16(dataset, DCM_SamplesPerPixel, "Samples per Pixel");
    const bool single =
        m.colour == Colour::Monochrome1 || m.colour == Colour::Monochrome2 || m.colour == Colour::Palette;
    if (m.samples != (single ? 1 : 3))
        throw DicomError(DicomFailure::kUnsupported,
                         m.photometric + " with " + std::to_string(m.samples) + " samples per pixel");

    Sint32 frames = 1;
    if (dataset.tagExists(DCM_NumberOfFrames) && dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad())
        throw DicomError(DicomFailure::kMalformed, "Number of Frames is not a number");
    if (frames < 1) throw DicomError(DicomFailure::kMalformed, "Number of Frames is " + std::to_string(frames));
    m.frames = frames;
    if (options.frame < 1 || options.frame > m.frames)
        throw DicomError(DicomFailure::kNoSuchFrame, NoSuchFrameMessage(options.frame, frames));
    return m;
}

// Uncompressed: the value must hold every frame (a cut file declares more
// than it has; DCMTK would pad it with black). Compressed: each frame's
// fragment headers are checked before DCMTK decodes anything.
void CheckPixelData(DcmDataset& dataset, E_TransferSyntax xfer, const PixelModule& m) {
    if (!DcmXfer(xfer).isEncapsulated()) {
        DcmElement* pixelData = nullptr;
        dataset.findAndGetElement(DCM_PixelData, pixelData);
        const std::uint64_t perFrame = m.rows * m.columns * (m.colour == Colour::YbrFull422 ? 2 : m.samples);
        const std::uint64_t length = pixelData != nullptr ? pixelData->getLength() : 0;
        const std::uint64_t needed = perFrame * static_cast<std::uint64_t>(m.frames);
        if (length < needed)
            throw DicomError(DicomFailure::kMalformed,
                             "the pixel data holds " + std::to_string(length) + " bytes, " + FramesText(m.frames) +
                                 " of " + std::to_string(m.columns) + " x " + std::to_string(m.rows) + " need " +
                                 std::to_string(needed) + " (a cut file?)");
        return;
    }
    if (xfer == EXS_RLELossless) {
        CheckRleFrames(dataset, xfer, m.frames, m.samples);
        return;
    }
    DcmPixelSequence& sequence = PixelFragments(dataset, xfer);
    FillOffsetTable(sequence, CheckJpegFrames(sequence, m));
}

// Decodes frame `frame` alone (DCMTK's partial access), as the stored
// values: no modality rescale; colour output has no VOI window to apply.
cv::Mat DecodeOneFrame(DcmFileFormat& file, E_TransferSyntax xfer, const PixelModule& m, int frame) {
    DicomImage image(&file, xfer, CIF_UsePartialAccessToPixelData | CIF_IgnoreModalityTransformation,
                     static_cast<unsigned long>(frame - 1), 1);
    const auto failure = [&](const std::string& detail) {
        return DicomError(DicomFailure::kMalformed, "cannot decode frame " + std::to_string(frame) + " of " +
                                                        FramesText(m.frames) + " (" + DcmXfer(xfer).getXferName() +
                                                        ", " + m.photometric + ")" + detail);
    };
    if (image.getStatus() != EIS_Normal) throw failure(std::string(": ") + DicomImage::getString(image.getStatus()));
    if (image.getWidth() != m.columns || image.getHeight() != m.rows)
        throw failure(": the decoded size is not Columns x Rows");
    const int width = static_cast<int>(m.columns), height = static_cast<int>(m.rows);
    cv::Mat pixels;
    if (image.isMonochrome()) {
        // The stored values themselves: DCMTK's own MONOCHROME1 output is
        // off by one for most values, so the inversion is done here.
        const DiPixel* stored = image.getInterData();
        if (stored == nullptr || stored->getRepresentation() != EPR_Uint8 ||
            stored->getCount() < m.rows * m.columns || stored->getData() == nullptr)
            throw failure("");
        const cv::Mat values(height, width, CV_8UC1, const_cast<void*>(stored->getData()));
        if (m.colour == Colour::Monochrome1)
            cv::subtract(cv::Scalar(255), values, pixels);
        else
            values.copyTo(pixels);
        return pixels;
    }
    const void* data = image.getOutputData(8, 0, 0);
    if (data == nullptr) throw failure("");
    cv::cvtColor(cv::Mat(height, width, CV_8UC3, const_cast<void*>(data)), pixels, cv::COLOR_RGB2BGR);
    return pixels;
}

// Every top-level attribute of a text VR (DicomAttributes).
DicomAttributes TextAttributes(DcmDataset& dataset) {
    DicomAttributes attributes;
    for (DcmObject* object = dataset.nextInContainer(nullptr); object != nullptr;
         object = dataset.nextInContainer(object)) {
        const DcmTag& tag = object->getTag();
        if (tag.isPrivate() || tag.getElement() == 0 || !DcmVR(object->ident()).isaString()) continue;
        auto* element = OFstatic_cast(DcmElement*, object);
        std::string value;
        if (element->getLength() > kDicomAttributeBytes) {
            // Only the start of a value far too long for any attribute copied.
            value.resize(kDicomAttributeBytes);
            if (element->getPartialValue(value.data(), 0, kDicomAttributeBytes).bad()) continue;
        } else {
            OFString text;
            if (element->getOFStringArray(text).bad()) continue;
            value = text.c_str() == nullptr ? std::string() : std::string(text.c_str(), text.length());
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
        attributes.emplace((std::uint32_t{tag.getGroup()} << 16) | tag.getElement(), std::move(value));
    }
    return attributes;
}

// Everything is checked from the attributes first; only then is the one
// frame decoded.
DicomFrame DecodeFrame(DcmFileFormat& file, const DicomReadOptions& options) {
    DcmDataset& dataset = *file.getDataset();
    const E_TransferSyntax xfer = ReadableTransferSyntax(file);
    const PixelModule m = ReadPixelModule(dataset, options);
    CheckPixelData(dataset, xfer, m);

    DicomFrame out;
    DicomImageInfo& info = out.info;
    info.frame = options.frame;
    info.frameCount = static_cast<int>(m.frames);
    info.rows = static_cast<std::uint32_t>(m.rows);
    info.columns = static_cast<std::uint32_t>(m.columns);
    info.transferSyntax = DcmXfer(xfer).getXferName();
    info.photometric = m.photometric;
    info.regions = RegionsForFrame(dataset, options.frame);
    info.attributes = TextAttributes(dataset);
    out.pixels = DecodeOneFrame(file, xfer, m, options.frame);
    return out;
}

DicomFrame Decode(DcmFileFormat& file, const DicomReadOptions& options) {
    try {
        return DecodeFrame(file, options);
    } catch (const std::bad_alloc&) {
        throw DicomError(DicomFailure::kTooLarge, "out of memory decoding the image");
    } catch (const cv::Exception& e) {
        throw DicomError(DicomFailure::kMalformed, std::string("cannot convert the decoded frame: ") + e.what());
    }
}

constexpr const char* kNotDicom = "not a DICOM file (no DICM after the 128-byte preamble)";

// Every value read into memory.
OFCondition ParseBytes(DcmFileFormat& file, const unsigned char* bytes, std::size_t size) {
    SetUpDcmtk();
    DcmInputBufferStream stream;
    stream.setBuffer(bytes, static_cast<offile_off_t>(size));
    stream.setEos();
    file.transferInit();
    const OFCondition status = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    file.transferEnd();
    return status;
}

DicomError ParseFailure(const OFCondition& status) {
    return DicomError(DicomFailure::kMalformed, std::string("truncated or malformed DICOM file (") + status.text() + ")");
}

}  // namespace

std::string NoSuchFrameMessage(int frame, int frames) {
    return "frame " + std::to_string(frame) + " was asked for; the image has " + FramesText(frames);
}

bool LooksLikeDicom(const unsigned char* bytes, std::size_t size) {
    return bytes != nullptr && size >= kDicomPreambleBytes + 4 &&
           std::memcmp(bytes + kDicomPreambleBytes, "DICM", 4) == 0;
}

std::optional<DicomHeader> PeekDicomHeader(const unsigned char* bytes, std::size_t size) {
    if (!LooksLikeDicom(bytes, size)) return std::nullopt;
    try {
        const DicomStructure walked = WalkDicomStructure(bytes, size, true);
        if (walked.rows == 0 || walked.columns == 0) return std::nullopt;
        return DicomHeader{walked.rows, walked.columns, walked.frames};
    } catch (const DicomError&) {
        return std::nullopt;
    }
}

DicomFrame ReadDicomFile(const std::string& path, const DicomReadOptions& options) {
    {
        // The structure walked on the file mapped read-only, so that only
        // what is walked is read from it: the pixel data's pages only where
        // its fragments start.
        std::optional<MappedFile> mapped;
        try {
            mapped.emplace(path);
        } catch (const std::runtime_error& e) {
            throw DicomError(DicomFailure::kNotDicom, e.what());
        }
        if (!LooksLikeDicom(mapped->data(), mapped->size())) throw DicomError(DicomFailure::kNotDicom, kNotDicom);
        CheckTransferSyntax(WalkDicomStructure(mapped->data(), mapped->size()).transferSyntaxUid);
    }
    SetUpDcmtk();
    DcmFileFormat file;
    const OFCondition status =
        file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, kLazyValueLength,
                      ERM_fileOnly);
    if (status.bad()) throw ParseFailure(status);
    return Decode(file, options);
}

DicomFrame ReadDicomBytes(const unsigned char* bytes, std::size_t size,
                          const DicomReadOptions& options) {
    if (!LooksLikeDicom(bytes, size)) throw DicomError(DicomFailure::kNotDicom, kNotDicom);
    CheckTransferSyntax(WalkDicomStructure(bytes, size).transferSyntaxUid);
    DcmFileFormat file;
    const OFCondition status = ParseBytes(file, bytes, size);
    if (status.bad()) throw ParseFailure(status);
    return Decode(file, options);
}

}  // namespace lesion::host

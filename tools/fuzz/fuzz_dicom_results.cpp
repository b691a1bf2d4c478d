// libFuzzer harness for the DICOM results writer: each input is an image as
// the reader would give it (its size, frames, and text attributes chosen by
// the fuzzer, values any bytes at all: the patient, study and institution
// the results copy, the UIDs they refer to it by, its laterality) and an
// outline. The writer must refuse with a DicomResultError or make a report
// and a segmentation that DCMTK reads back, whose every copied attribute's
// value its VR allows and whose report DCMTK reads as a structured report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include "broken_promise.hpp"
#include "dicom_results.hpp"

namespace {

using lesion::fuzz::Check;

using namespace lesion::host;

// The attributes the fuzzer gives values to: those the results copy, the
// identifiers, laterality and a few descriptors of the image.
constexpr std::uint32_t kTags[] = {
    0x00080005, 0x00100010, 0x00100020, 0x00100021, 0x00100030, 0x00100040, 0x00080020, 0x00080030,
    0x00080090, 0x00200010, 0x00080050, 0x00081030, 0x00080080, 0x00081040, 0x00080016, 0x00080018,
    0x0020000D, 0x0020000E, 0x00200060, 0x00200062, 0x00080060, 0x00080023, 0x00080033, 0x00280030,
};
constexpr const char* kValidUids[] = {"1.2.840.10008.5.1.4.1.1.6.1", "1.2.826.0.1.3680043.10.1077.1",
                                      "1.2.826.0.1.3680043.10.1077.2", "1.2.826.0.1.3680043.10.1077.3"};

DcmFileFormat Parsed(const std::string& bytes) {
    DcmFileFormat file;
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    file.transferInit();
    const OFCondition status = file.read(stream);
    file.transferEnd();
    Check(status.good(), "a result DCMTK cannot read back");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const bool quiet = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
    DicomImageInfo image;
    image.columns = data[0] % 64 + 1;
    image.rows = data[1] % 64 + 1;
    image.frameCount = data[2] % 4 + 1;
    image.frame = data[3] % image.frameCount + 1;
    // Valid identifiers unless the fuzzer overrides them.
    for (int i = 0; i < 4; ++i) image.attributes[kTags[14 + i]] = kValidUids[i];
    std::size_t at = 4;
    while (at + 2 <= size) {
        const std::uint32_t tag = kTags[data[at] % (sizeof kTags / sizeof kTags[0])];
        const std::size_t length = std::min<std::size_t>(data[at + 1] * (data[at] & 0x80 ? 64 : 1), size - at - 2);
        image.attributes[tag] = std::string(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        if (data[at - 1] == 0xFF) break;  // the rest is the outline
    }
    DicomResultContent content;
    for (; at + 2 <= size && content.outline.size() < 200; at += 2)
        content.outline.emplace_back(data[at] % (image.columns + 2), data[at + 1] % (image.rows + 2));
    try {
        const DicomResultsWriter writer(image);
        const DicomResultBytes written = writer.Write(content);
        for (const std::string* result : {&written.report, &written.segmentation}) {
            DcmFileFormat file = Parsed(*result);
            DcmDataset& dataset = *file.getDataset();
            for (const std::uint32_t tag : kTags) {
                DcmElement* element = nullptr;
                if (dataset.findAndGetElement(DcmTagKey(tag >> 16, tag & 0xFFFF), element).good())
                    Check(element->checkValue().good(), "a copied value its VR does not allow");
            }
        }
        DcmFileFormat report = Parsed(written.report);
        DSRDocument document;
        Check(document.read(*report.getDataset()).good(), "a report DCMTK cannot read as a structured report");
    } catch (const DicomResultError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}

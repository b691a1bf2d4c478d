// libFuzzer harness for the DICOM reader: every input is a file held in
// memory, its header peeked at and then read as the viewer reads an upload. A refusal (DicomError) is the
// expected way out; a crash, a sanitizer report, another exception, or an
// image that breaks the reader's promises aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "broken_promise.hpp"
#include "dicom_image.hpp"

namespace {

using lesion::fuzz::Check;

// Small, so that a declared size costs little time: 512 x 512 pixels.
constexpr std::uint64_t kFuzzMaxPixels = 512 * 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lesion::host::PeekDicomHeader(data, size);
    for (const int frame : {1, 2}) {
        try {
            const lesion::host::DicomFrame f =
                lesion::host::ReadDicomBytes(data, size, {frame, kFuzzMaxPixels});
            Check(!f.pixels.empty(), "an empty image");
            Check(f.pixels.type() == CV_8UC1 || f.pixels.type() == CV_8UC3, "not 8-bit grey or BGR");
            Check(f.pixels.total() <= kFuzzMaxPixels, "above the pixel limit");
            Check(f.info.frame == frame && frame <= f.info.frameCount, "a frame the file does not hold");
        } catch (const lesion::host::DicomError&) {
        } catch (const std::exception& e) {
            std::fprintf(stderr, "unexpected exception: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}

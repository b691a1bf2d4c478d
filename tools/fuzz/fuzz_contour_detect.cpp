// libFuzzer harness for ContourDetectKRV: every input becomes one call (see
// fuzz_input.hpp for the layout), and any broken promise of the public
// contract aborts, so the fuzzer keeps the input as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lesion::fuzz::Call call = lesion::fuzz::DecodeCall(data, size);
    // Too slow to fuzz; -1 keeps the input out of the corpus.
    if (!lesion::fuzz::MustReject(call) &&
        lesion::fuzz::WorkingPixels(call.roi) > lesion::fuzz::kMaxWorkingPixels)
        return -1;
    const std::string fault = lesion::fuzz::RunAndCheck(call);
    if (!fault.empty()) {
        std::fprintf(stderr, "contract broken: %s (channels %d, image %d x %d, rectangle %d %d %d %d)\n",
                     fault.c_str(), call.channels, call.width, call.height, call.roi.x, call.roi.y,
                     call.roi.width, call.roi.height);
        std::abort();
    }
    return 0;
}

// libFuzzer harness for ContourDetectKRV: every input becomes one call (see
// fuzz_input.hpp for the layout), and any broken promise of the public
// contract aborts, so the fuzzer keeps the input as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/method_constants.hpp"
#include "fuzz_input.hpp"
#include "pipeline/pipeline.hpp"

namespace {

// The fuzzer's time budget for one call, far below the library's work limit
// (kMaxWorkingPixels): working images of at most five times 102 x 102
// pixels. A thin rectangle is scaled to 102 columns and a proportionally
// greater height (1 x 256 becomes 102 x 26112), which takes minutes under the
// sanitizers; those sizes are left to the size test.
constexpr std::int64_t kFuzzedWorkingPixels = std::int64_t{lesion::kWorkingWidth} * 512;

// Pixels of the working image of a rectangle that lies inside the image (at
// most 256 x 256, so the size always exists).
std::int64_t WorkingPixels(const RoiRect& roi) {
    const cv::Size working = lesion::WorkingSize(roi.width, roi.height);
    return std::int64_t{working.width} * working.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lesion::fuzz::Call call = lesion::fuzz::DecodeCall(data, size);
    // Too slow to fuzz; -1 keeps the input out of the corpus.
    if (!lesion::fuzz::MustReject(call) && WorkingPixels(call.roi) > kFuzzedWorkingPixels)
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

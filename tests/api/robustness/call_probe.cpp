// Times ContourDetectKRV on a synthetic image whose rectangle is the whole
// image and reports how far the calls raised the process's peak resident
// memory, for measuring how time and memory grow with the rectangle:
//   contour_call_probe WIDTH HEIGHT [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include "lesion_contour.h"
#include "support/test_support.hpp"

namespace {
long PeakResidentKiB() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT [REPEATS]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
    if (width <= 0 || height <= 0 || repeats <= 0) return 2;
    const cv::Mat image = lesion::test::SyntheticLesionImage(
        {width, height}, {width / 8, height / 8, width - width / 4, height - height / 4});
    const RoiRect roi{0, 0, width, height};
    // Room for the outline of a region of the rectangle's size, as the
    // contract asks; left uninitialised so that only written pages count.
    std::unique_ptr<ContourPoint[]> out(new ContourPoint[static_cast<std::size_t>(width) * height]);
    std::int32_t n = 0;
    const long peakBefore = PeakResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r)
        n = ContourDetectKRV(image.data, 1, width, height, &roi, out.get());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%d x %d: %d points, %.1f ms per call, peak resident memory +%.1f MiB\n", width,
                height, n, took.count() / repeats, (PeakResidentKiB() - peakBefore) / 1024.0);
    return 0;
}

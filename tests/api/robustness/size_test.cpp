// Rectangles whose working image exceeds the work limit (262,144 pixels) are
// refused before any image work: no crop, no grey copy, no working matrix.
// Tall ones inside the width band keep their height, thin ones outside it
// are scaled up to 102 columns; before the limit a 1 x 4000 rectangle took a
// minute and 3 GB. Each call runs in a child process with its address space
// limited, so that a call that did the work would fail fast instead of
// taking the machine's memory, and the child's peak resident memory shows
// that nothing of the working size was touched.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "lesion_contour.h"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

long PeakResidentKiB() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Refused {
    int width, height;
    cv::Mat image;
    std::vector<ContourPoint> out;
};

int RefusedChild(int report) {
    ::alarm(120);  // a call that did the work anyway ends the child
    // Host images and output buffers first, every page touched, and one
    // ordinary call to start OpenCV's worker threads before the
    // limit (see exhaustion_test.cpp).
    std::vector<Refused> calls;
    for (const auto& [w, h] : {std::pair{139, 1886}, {1, 4000}, {2, 20000}, {100, 20000}}) {
        Refused r{w, h, lesion::test::SyntheticLesionImage({w, h}, {0, 0, w, h}), {}};
        r.out.resize(static_cast<std::size_t>(w) * h);
        lesion::test::FillUntouched(r.out);
        calls.push_back(std::move(r));
    }
    const cv::Mat small = lesion::test::SyntheticLesionImage({160, 120}, {30, 20, 100, 80});
    const RoiRect smallRoi{30, 20, 100, 80};
    std::vector<ContourPoint> smallOut(100 * 80);
    if (ContourDetectKRV(small.data, 1, small.cols, small.rows, &smallRoi, smallOut.data()) <= 0) {
        lesion::test::Report(report, "the ordinary call failed");
        return 10;
    }

    // 64 MiB: room for the working matrices of any accepted rectangle (about
    // 25 MB at most), far too little for the refused ones'.
    const rlim_t limit = lesion::test::AddressSpaceInUse() + 64 * kMiB;
    const struct rlimit rl {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) {
        lesion::test::Report(report, "setrlimit failed");
        return 11;
    }
    const long peakBefore = PeakResidentKiB();
    for (Refused& r : calls) {
        const RoiRect roi{0, 0, r.width, r.height};
        const std::string name = std::to_string(r.width) + " x " + std::to_string(r.height);
        const std::int32_t n = ContourDetectKRV(r.image.data, 1, r.width, r.height, &roi, r.out.data());
        if (n != 0) {
            lesion::test::Report(report, name + " returned " + std::to_string(n));
            return 12;
        }
        if (!lesion::test::Untouched(r.out)) {
            lesion::test::Report(report, name + " wrote to its output");
            return 13;
        }
    }
    // The smallest refused working image needs over 25 MB.
    const long grownKiB = PeakResidentKiB() - peakBefore;
    if (grownKiB > 2048) {
        lesion::test::Report(report, "the refused calls raised the peak resident memory by " +
                                         std::to_string(grownKiB) + " KiB");
        return 14;
    }
    return 0;
}

TEST(Size, RectanglesBeyondTheWorkLimitAreRefusedWithoutImageWork) {
#ifdef LESION_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
    const auto r = lesion::test::RunInChild(RefusedChild);
    EXPECT_TRUE(r.ExitedWith(0)) << lesion::test::Describe(r);
    EXPECT_EQ(r.printed, "");
}

}  // namespace

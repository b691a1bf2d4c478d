// Running out of memory in the middle of a call is a failure like any other:
// the call returns 0 without writing its output, prints nothing, and the
// process goes on working. Each case runs in a child whose address space is
// limited with setrlimit(RLIMIT_AS).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "child_process.hpp"
#include "lesion_contour.h"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

// In the child: one small call, then the address-space limit, then a call
// whose working image (139 x 1885 pixels, just under the work limit; about
// 25 MB of working matrices at its peak) cannot fit, then the small call
// again, which must give the same outline.
//
// Against Debian's OpenCV the child first does what docs/robustness.md asks
// of such a host: cv::setNumThreads(0) before the first call, so that
// OpenCV runs every loop on the calling thread. Otherwise oneTBB may start a
// worker in any call, and when pthread_create fails under the limit it ends
// the process, whatever the library does. The self-contained build's OpenCV
// has no worker threads and needs nothing.
int LimitedChild(int report, std::uint64_t headroom) {
#ifndef LESION_OPENCV_WITHOUT_THREADS
    cv::setNumThreads(0);
#endif
    const cv::Mat small = lesion::test::SyntheticLesionImage({160, 120}, {30, 20, 100, 80});
    const RoiRect smallRoi{30, 20, 100, 80};
    const cv::Mat big = lesion::test::SyntheticLesionImage({139, 1885}, {0, 0, 139, 1885});
    const RoiRect bigRoi{0, 0, 139, 1885};
    // The output buffer the contract asks for; committed before the limit.
    std::vector<ContourPoint> bigOut(static_cast<std::size_t>(bigRoi.width) * bigRoi.height);
    lesion::test::FillUntouched(bigOut);

    const lesion::test::CallOutcome before = lesion::test::CallLibrary(small, smallRoi);
    if (lesion::test::CallLibrary(big, bigRoi).n <= 0) {
        lesion::test::Report(report, "the big call without a limit failed");
        return 9;
    }

    const rlim_t limit = lesion::test::AddressSpaceInUse() + headroom;
    const struct rlimit rl {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) {
        lesion::test::Report(report, "setrlimit failed");
        return 10;
    }

    const std::int32_t n = ContourDetectKRV(big.data, 1, big.cols, big.rows, &bigRoi, bigOut.data());
    if (n != 0) {
        lesion::test::Report(report, "the call beyond the limit returned " + std::to_string(n));
        return 11;
    }
    if (!lesion::test::Untouched(bigOut)) {
        lesion::test::Report(report, "the failed call wrote to its output");
        return 12;
    }

    const lesion::test::CallOutcome after = lesion::test::CallLibrary(small, smallRoi);
    if (after.n <= 0 || after.wroteOnFailure) {
        lesion::test::Report(report, "the small call after the failure returned " +
                                         std::to_string(after.n));
        return 13;
    }
    if (!(before == after)) {
        lesion::test::Report(report, "the small call gives a different outline after the failure");
        return 14;
    }
    return 0;
}

TEST(Exhaustion, CallsBeyondTheAddressSpaceLimitReturnZeroAndTheProcessGoesOn) {
#ifdef LESION_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
    // From a tight limit, where the call fails in its first allocations, to
    // one where it fails deep in the level-set evolution.
    constexpr std::uint64_t kMiB = 1024 * 1024;
    for (const std::uint64_t headroom : {1 * kMiB, 4 * kMiB, 8 * kMiB, 14 * kMiB}) {
        const auto r =
            lesion::test::RunInChild([&](int report) { return LimitedChild(report, headroom); });
        EXPECT_TRUE(r.ExitedWith(0)) << "headroom " << headroom / kMiB << " MiB: "
                                     << lesion::test::Describe(r);
        EXPECT_EQ(r.printed, "") << "headroom " << headroom / kMiB << " MiB";
    }
}

}  // namespace

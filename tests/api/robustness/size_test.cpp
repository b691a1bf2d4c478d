// A tall rectangle inside the unscaled width band (100 x 20000) keeps its
// full height as the working image: the call must still end, with an outline
// or 0, within bounded time and memory. Measured in a child process so that
// its peak memory is the call's own.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "lesion_contour.h"
#include "support/test_support.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LESION_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LESION_SANITIZED_BUILD 1
#endif
#endif

namespace {

constexpr int kWidth = 100;
constexpr int kHeight = 20000;

// A release build takes about 10 s and 450 MB at its peak (whole child
// process, 2 MB of pixels and 16 MB of output buffer included); the bounds
// leave room for slower machines and for the sanitizers.
#ifdef LESION_SANITIZED_BUILD
constexpr unsigned kSecondsAllowed = 300;
#else
constexpr unsigned kSecondsAllowed = 120;
constexpr long kPeakKiBAllowed = 1024 * 1024;
#endif

int TallRectangleChild(int report) {
    ::alarm(kSecondsAllowed);  // an endless call ends the child
    const cv::Mat image = lesion::test::SyntheticLesionImage(
        {kWidth, kHeight}, {10, 1000, 80, kHeight - 2000});
    const RoiRect roi{0, 0, kWidth, kHeight};
    std::vector<ContourPoint> out(static_cast<std::size_t>(kWidth) * kHeight);
    const std::int32_t n = ContourDetectKRV(image.data, 1, kWidth, kHeight, &roi, out.data());
    lesion::test::Report(report, "result " + std::to_string(n));
    if (n < 0 || n > kWidth * kHeight) return 1;
    for (std::int32_t i = 0; i < n; ++i)
        if (out[i].x < 0 || out[i].x >= kWidth || out[i].y < 0 || out[i].y >= kHeight) return 2;
    return 0;
}

TEST(Size, TallRectangleInTheWidthBandEndsInBoundedTimeAndMemory) {
    const auto r = lesion::test::RunInChild(TallRectangleChild);
    ASSERT_TRUE(r.ExitedWith(0)) << lesion::test::Describe(r);
    EXPECT_LT(r.seconds, kSecondsAllowed);
#ifndef LESION_SANITIZED_BUILD
    EXPECT_LT(r.usage.ru_maxrss, kPeakKiBAllowed) << "peak KiB";
#endif
    RecordProperty("seconds", std::to_string(r.seconds));
    RecordProperty("peak_kib", std::to_string(r.usage.ru_maxrss));
    EXPECT_EQ(r.printed, "");
}

}  // namespace

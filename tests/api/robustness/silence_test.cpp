// The library prints nothing: neither successful calls nor any kind of
// failure (rejected arguments, errors raised inside OpenCV, the
// library's own refusals) write a byte to standard output or standard error.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace {

// Sends file descriptors 1 and 2 to temporary files while alive; Stop()
// restores them and returns what was written to each.
class CapturedOutput {
public:
    CapturedOutput() {
        Flush();
        for (int fd : {1, 2}) {
            files_[fd - 1] = std::tmpfile();
            if (files_[fd - 1] == nullptr) continue;
            saved_[fd - 1] = ::dup(fd);
            ::dup2(::fileno(files_[fd - 1]), fd);
        }
    }
    ~CapturedOutput() { Stop(); }

    std::string Stop() {
        if (stopped_) return text_;
        stopped_ = true;
        Flush();
        for (int fd : {1, 2}) {
            std::FILE* f = files_[fd - 1];
            if (f == nullptr) {
                text_ += "(no temporary file to capture fd " + std::to_string(fd) + ")";
                continue;
            }
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
            std::rewind(f);
            std::string text;
            for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
            std::fclose(f);
            if (!text.empty()) text_ += (fd == 1 ? "stdout: " : "stderr: ") + text;
        }
        return text_;
    }

private:
    static void Flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    int saved_[2] = {-1, -1};
    std::FILE* files_[2] = {nullptr, nullptr};
    bool stopped_ = false;
    std::string text_;
};

struct Case {
    const char* what;
    const std::uint8_t* pixels;
    std::int32_t channels, width, height;
    RoiRect roi;
    bool succeeds;
};

TEST(Silence, NothingIsPrintedOnSuccessOrFailure) {
    // 300 x 200 with a lesion in the middle; 1000 x 10 for rectangles so flat
    // that the working height comes out 0 (OpenCV's resize raises)
    // or 2 (the level-set stage refuses it); a uniform image that cannot be
    // segmented.
    const cv::Mat grey = lesion::test::SyntheticLesionImage({300, 200}, {90, 40, 120, 110});
    cv::Mat colour, colour4;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    cv::cvtColor(grey, colour4, cv::COLOR_GRAY2BGRA);
    const cv::Mat flat = lesion::test::SyntheticLesionImage({1000, 10}, {0, 0, 1000, 10});
    const cv::Mat uniform(100, 100, CV_8UC1, cv::Scalar(128));
    const RoiRect middle{90, 40, 120, 110};
    const std::int32_t big = 0x7FFFFFF0;

    const std::vector<Case> cases = {
        {"grey", grey.data, 1, 300, 200, middle, true},
        {"colour", colour.data, 3, 300, 200, middle, true},
        {"four channels", colour4.data, 4, 300, 200, middle, true},
        {"null pixels", nullptr, 1, 300, 200, middle, false},
        {"two channels", grey.data, 2, 150, 200, middle, false},
        {"negative channels", grey.data, -1, 300, 200, middle, false},
        {"negative width", grey.data, 1, -300, 200, middle, false},
        {"zero height", grey.data, 1, 300, 0, middle, false},
        {"rectangle past the right edge", grey.data, 1, 300, 200, {250, 0, 51, 10}, false},
        {"negative origin", grey.data, 1, 300, 200, {-1, 0, 10, 10}, false},
        {"empty rectangle", grey.data, 1, 300, 200, {10, 10, 0, 10}, false},
        {"origin plus width overflows", grey.data, 1, 300, 200, {big, 0, big, 10}, false},
        {"working height 0", flat.data, 1, 1000, 10, {0, 0, 1000, 4}, false},
        {"working height 2", flat.data, 1, 1000, 10, {0, 0, 204, 3}, false},
        {"uniform rectangle", uniform.data, 1, 100, 100, {0, 0, 100, 100}, false},
    };

    std::vector<ContourPoint> buffer(300 * 200);
    std::vector<std::int32_t> results;
    CapturedOutput captured;
    for (const Case& c : cases)
        results.push_back(ContourDetectKRV(c.pixels, c.channels, c.width, c.height, &c.roi,
                                           buffer.data()));
    results.push_back(ContourDetectKRV(grey.data, 1, 300, 200, nullptr, buffer.data()));
    results.push_back(ContourDetectKRV(grey.data, 1, 300, 200, &middle, nullptr));
    const std::string printed = captured.Stop();

    EXPECT_EQ(printed, "");
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i] > 0, cases[i].succeeds) << cases[i].what << ": " << results[i];
    EXPECT_EQ(results[cases.size()], 0) << "null rectangle";
    EXPECT_EQ(results[cases.size() + 1], 0) << "null output";
}

// The flat rectangle above does reach an error raised by OpenCV
// (not a check of the library's own), so its silence is tested.
TEST(Silence, WorkingHeightZeroFailsInsideTheImageLibrary) {
    const cv::Mat flat = lesion::test::SyntheticLesionImage({1000, 10}, {0, 0, 1000, 10});
    EXPECT_THROW(lesion::SegmentLesion(flat(cv::Rect(0, 0, 1000, 4))), cv::Exception);
}

}  // namespace

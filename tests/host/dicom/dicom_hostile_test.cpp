// Files a hostile sender would send (make_hostile_dicom.py writes them at
// test time): each is read in a child process, from its path and from its
// bytes, and must be refused with one line naming why, quickly and at a
// small peak memory, or, at the edge of a limit, read.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "api/robustness/child_process.hpp"
#include "dicom_cases.hpp"
#include "dicom_image.hpp"

namespace lesion::host {
namespace {

using test::DicomCase;

std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child's peak resident size above the parent's (what the read cost,
// the pages the two share aside), in MiB.
double PeakAboveParentMiB(const test::ChildResult& r) {
    struct rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    return (static_cast<double>(r.usage.ru_maxrss) - static_cast<double>(self.ru_maxrss)) / 1024.0;
}

struct HostileCase {
    const char* file;
    const char* says;  // a part of the refusal; nullptr: read
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.file; }

class DicomHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(DicomHostile, IsRefusedOrReadInBoundedTimeAndMemory) {
    const HostileCase& c = GetParam();
    const std::string path = DicomCase(c.file);
    for (const bool fromPath : {true, false}) {
        SCOPED_TRACE(fromPath ? "path" : "bytes");
        // The bytes are read in the parent: what they cost is not the reader's.
        const std::vector<unsigned char> bytes = fromPath ? std::vector<unsigned char>() : FileBytes(path);
        ASSERT_TRUE(fromPath || !bytes.empty()) << path;
        const test::ChildResult r = test::RunInChild([&](int report) {
            try {
                const DicomFrame frame =
                    fromPath ? ReadDicomFile(path) : ReadDicomBytes(bytes.data(), bytes.size());
                // The pixels' sum reported: under valgrind, a pixel the
                // decoder left unwritten is an error here.
                test::Report(report, "read " + std::to_string(frame.pixels.cols) + " x " +
                                         std::to_string(frame.pixels.rows) + ", sum " +
                                         std::to_string(cv::sum(frame.pixels)[0]));
                return 0;
            } catch (const DicomError& e) {
                test::Report(report, e.what());
                return 1;
            }
        });
        ASSERT_TRUE(WIFEXITED(r.status)) << test::Describe(r);
        if (c.says == nullptr) {
            EXPECT_TRUE(r.ExitedWith(0)) << test::Describe(r);
        } else {
            EXPECT_TRUE(r.ExitedWith(1)) << test::Describe(r);
            EXPECT_NE(r.report.find(c.says), std::string::npos) << r.report;
            EXPECT_EQ(r.report.find('\n'), std::string::npos) << r.report;
        }
        EXPECT_EQ(r.printed, "");
        // Time and memory mean nothing under valgrind (scripts/test-valgrind.sh)
        // or the sanitizers.
        if (RUNNING_ON_VALGRIND) continue;
        EXPECT_LT(r.seconds, 2.0) << r.report;
#ifndef LESION_SANITIZED_BUILD
        EXPECT_LT(PeakAboveParentMiB(r), 96.0) << r.report;
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DicomHostile,
    ::testing::Values(
        // DCMTK's parser recursed once per level and overflowed the stack.
        HostileCase{"nesting_6000.dcm", "sequences are nested more than 16 deep"},
        HostileCase{"nesting_17.dcm", "sequences are nested more than 16 deep"},
        HostileCase{"nesting_16.dcm", nullptr},
        // An object per element and item: four million empty items cost a
        // gigabyte, 100,000 ultrasound regions 240 MB (and 38 s, each
        // region sought from the first).
        HostileCase{"items_4000000.dcm", "the file holds more than 100000 data elements and items"},
        HostileCase{"regions_100000.dcm", "the file holds more than 100000 data elements and items"},
        HostileCase{"objects_100001.dcm", "the file holds more than 100000 data elements and items"},
        HostileCase{"objects_100000.dcm", nullptr},
        // A megabyte inflating to a gigabyte, in the pixel data or before it.
        HostileCase{"deflate_bomb.dcm", "the pixel data holds 1073741824 bytes, far more than the 262347"},
        HostileCase{"deflate_private.dcm", "the deflated data set would inflate to more than 16777216 bytes"},
        HostileCase{"native_long.dcm", "the pixel data holds 4197552 bytes, far more than the 262347"},
        // A frame header smaller than Rows x Columns decoded into a buffer
        // whose rest held earlier requests' memory; one of another size or
        // other components is another image.
        HostileCase{"jpeg_baseline_8x8.dcm", "its JPEG frame header says 8 x 8 pixels, 3 components, 8 bits; "
                                             "the image is 557 x 471, 3 components, 8 bits"},
        HostileCase{"jpeg_extended_8x8.dcm", "its JPEG frame header says 8 x 8 pixels"},
        HostileCase{"jpeg_lossless_8x8.dcm", "its JPEG frame header says 8 x 8 pixels"},
        HostileCase{"jpeg_ls_8x8.dcm", "its JPEG frame header says 8 x 8 pixels"},
        HostileCase{"jpeg_baseline_500x400.dcm", "its JPEG frame header says 500 x 400 pixels"},
        HostileCase{"jpeg_baseline_channels.dcm", "its JPEG frame header says 557 x 471 pixels, 1 components"},
        // Syntaxes DCMTK 3.6.7 does not know were read as explicit VR little
        // endian and said "the pixel data holds 0 bytes".
        HostileCase{"jpegxl.dcm",
                    "transfer syntax JPEG XL JPEG Recompression (1.2.840.10008.1.2.4.111) is not read"},
        HostileCase{"htj2k.dcm", "transfer syntax High-Throughput JPEG 2000 (1.2.840.10008.1.2.4.203) is not read"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        const std::string file = info.param.file;
        return file.substr(0, file.find('.'));
    });

}  // namespace
}  // namespace lesion::host

// The path the evolution takes follows what OpenCV reports of the CPU, so
// that OPENCV_CPU_DISABLE (which Debian's OpenCV honours) turns paths off:
// run with OPENCV_CPU_DISABLE=AVX512F, say, this suite checks that the
// AVX-512 path is not taken, and the fingerprints beside it that the bits
// hold.
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

struct Feature {
    int id;
    const char* name;  // as OPENCV_CPU_DISABLE spells it
};

struct PathFeatures {
    SimdPath path;
    std::initializer_list<Feature> needs;  // the sets the path's code may use
};

// Widest first.
const PathFeatures kPaths[] = {
    {SimdPath::kAvx512,
     {{CV_CPU_AVX_512F, "AVX512F"}, {CV_CPU_AVX2, "AVX2"}, {CV_CPU_FMA3, "FMA3"}, {CV_CPU_AVX, "AVX"},
      {CV_CPU_SSE2, "SSE2"}}},
    {SimdPath::kAvx2, {{CV_CPU_AVX2, "AVX2"}, {CV_CPU_FMA3, "FMA3"}, {CV_CPU_AVX, "AVX"}, {CV_CPU_SSE2, "SSE2"}}},
    {SimdPath::kSse2, {{CV_CPU_SSE2, "SSE2"}}},
};

// Whether OPENCV_CPU_DISABLE names the feature (OpenCV splits it at commas
// and semicolons).
bool Disabled(const char* name) {
    const char* text = std::getenv("OPENCV_CPU_DISABLE");
    std::string list = text != nullptr ? text : "";
    for (char& c : list)
        if (c == ';') c = ',';
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        if (item == name) return true;
    return false;
}

TEST(SimdPath, TakesNoPathWhoseInstructionSetsOpenCvIsToldToDisable) {
    std::ostringstream available;
    for (const PathFeatures& p : kPaths) {
        bool reported = true;
        for (const Feature& f : p.needs) {
            const bool has = cv::checkHardwareSupport(f.id);
            if (Disabled(f.name) && has)
                GTEST_SKIP() << "this OpenCV does not read OPENCV_CPU_DISABLE (" << f.name << " still reported)";
            reported = reported && has;
        }
        EXPECT_EQ(SimdPathAvailable(p.path), reported) << test::SimdPathName(p.path);
        if (!reported) {
            EXPECT_NE(BestSimdPath(), p.path) << test::SimdPathName(p.path);
        }
        if (SimdPathAvailable(p.path)) available << test::SimdPathName(p.path) << " ";
    }
    EXPECT_TRUE(SimdPathAvailable(SimdPath::kScalar));
    // The best is the widest available.
    for (const PathFeatures& p : kPaths)
        if (SimdPathAvailable(p.path)) {
            EXPECT_EQ(BestSimdPath(), p.path) << test::SimdPathName(p.path);
            break;
        }
    RecordProperty("simd_paths", available.str() + "scalar");
}

}  // namespace
}  // namespace lesion

// The path the evolution takes follows what OpenCV reports of the CPU, so
// that OPENCV_CPU_DISABLE (which OpenCV honours) turns paths off: run with
// OPENCV_CPU_DISABLE=AVX512F, say, this suite checks that the AVX-512 path
// is not taken, and the fingerprints beside it that the bits hold.
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "levelset/levelset.hpp"

namespace lesion {
namespace {

// The feature names OPENCV_CPU_DISABLE lists (OpenCV splits it at commas,
// semicolons and spaces).
std::vector<std::string> DisabledFeatures() {
    std::vector<std::string> names;
    const char* text = std::getenv("OPENCV_CPU_DISABLE");
    std::string name;
    for (const char* c = text != nullptr ? text : ""; ; ++c) {
        if (*c == '\0' || *c == ',' || *c == ';' || *c == ' ') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*c == '\0') break;
        } else {
            name += *c;
        }
    }
    return names;
}

struct PathFeatures {
    SimdPath path;
    const char* name;
    std::initializer_list<const char*> needs;  // OpenCV's names of the sets the code may use
};

// Widest first.
const PathFeatures kPaths[] = {
    {SimdPath::kAvx512, "AVX-512", {"AVX512F", "AVX2", "FMA3", "AVX", "SSE2"}},
    {SimdPath::kAvx2, "AVX2", {"AVX2", "FMA3", "AVX", "SSE2"}},
    {SimdPath::kSse2, "SSE2", {"SSE2"}},
};

TEST(SimdPath, TakesNoPathWhoseInstructionSetsOpenCvIsToldToDisable) {
    const std::vector<std::string> disabled = DisabledFeatures();
    std::ostringstream available;
    for (const PathFeatures& p : kPaths) {
        bool turnedOff = false;
        for (const char* need : p.needs)
            for (const std::string& name : disabled) turnedOff = turnedOff || name == need;
        if (turnedOff) {
            EXPECT_FALSE(SimdPathAvailable(p.path)) << p.name << " with OPENCV_CPU_DISABLE="
                                                    << std::getenv("OPENCV_CPU_DISABLE");
            EXPECT_NE(BestSimdPath(), p.path) << p.name;
        }
        if (SimdPathAvailable(p.path)) available << p.name << " ";
    }
    EXPECT_TRUE(SimdPathAvailable(SimdPath::kScalar));
    // The best is the widest available.
    for (const PathFeatures& p : kPaths)
        if (SimdPathAvailable(p.path)) {
            EXPECT_EQ(BestSimdPath(), p.path) << p.name;
            break;
        }
    RecordProperty("simd_paths", available.str() + "scalar");
}

}  // namespace
}  // namespace lesion

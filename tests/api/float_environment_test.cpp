// The calling thread's floating-point settings belong to the host. Whatever
// rounding mode, flush-to-zero and denormals-are-zero setting and exception
// traps it has, a call gives exactly the outline it gives under the default
// environment, and afterwards the thread has its own settings and status
// flags back, after a success, a refusal or a failure inside the pipeline.
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "manifest.hpp"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define LESION_TEST_MXCSR 1
#endif

namespace {

struct Case {
    std::string name;
    cv::Mat image;
    RoiRect roi;
    bool succeeds = true;  // under the default environment
};

lesion::test::CallOutcome Call(const Case& c) { return lesion::test::CallLibrary(c.image, c.roi); }

// The bundled examples (none in a build without image decoders).
std::vector<Case> BundledExamples() {
    std::vector<Case> cases;
    for (const lesion::ManifestCase& c :
         lesion::ReadManifest(std::string(LESION_EXAMPLES_DIR) + "/manifest.csv")) {
        const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
        if (c.problem.empty() && !image.empty())
            cases.push_back({c.name, image, {c.roi.x, c.roi.y, c.roi.width, c.roi.height}});
    }
    return cases;
}

// Real and synthetic cases on every working-size path, and calls that are
// refused or fail inside the pipeline.
std::vector<Case> Cases() {
    std::vector<Case> cases = BundledExamples();
    // Under upward rounding this one used to give 0 instead of its outline.
    cv::Mat ellipse(165, 215, CV_8UC1, cv::Scalar(170));
    cv::ellipse(ellipse, {110, 85}, {60, 40}, 0.0, 0.0, 360.0, cv::Scalar(40), cv::FILLED);
    cases.push_back({"dark ellipse, scaled down", ellipse, {10, 10, 200, 150}});
    const cv::Mat scan = lesion::test::SyntheticLesionImage({220, 160}, {30, 20, 100, 80});
    cases.push_back({"synthetic, unscaled", scan, {30, 20, 100, 80}});
    cases.push_back({"synthetic, scaled up", scan, {60, 30, 40, 60}});
    cv::Mat colour;
    cv::cvtColor(scan, colour, cv::COLOR_GRAY2BGRA);
    cases.push_back({"synthetic, four channels", colour, {30, 20, 100, 80}});
    cases.push_back({"flat: fails in the pipeline", cv::Mat(80, 80, CV_8UC1, cv::Scalar(90)),
                     {0, 0, 80, 80}, false});
    cases.push_back({"refused: working image too large",
                     cv::Mat(1886, 139, CV_8UC1, cv::Scalar(90)), {0, 0, 139, 1886}, false});
    cases.push_back({"refused: outside the image", scan, {200, 0, 40, 40}, false});
    return cases;
}

#ifdef LESION_TEST_MXCSR
constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
// Everything of the MXCSR but its six status flags.
unsigned MxcsrControl() { return _mm_getcsr() & ~0x3Fu; }
#endif

struct HostSetting {
    const char* name;
    int rounding;
    bool flushDenormals;  // FTZ and DAZ on
};

void Apply(const HostSetting& s) {
    std::fesetround(s.rounding);
#ifdef LESION_TEST_MXCSR
    if (s.flushDenormals) _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
}

void Reset() {
    std::fesetenv(FE_DFL_ENV);
#ifdef LESION_TEST_MXCSR
    _mm_setcsr(0x1F80);
#endif
}

TEST(FloatEnvironment, HostSettingsChangeNeitherTheOutlineNorThemselves) {
    const std::vector<Case> cases = Cases();
    Reset();
    std::vector<lesion::test::CallOutcome> expected;
    for (const Case& c : cases) {
        expected.push_back(Call(c));
        ASSERT_EQ(expected.back().n > 0, c.succeeds) << c.name;
    }

    const HostSetting settings[] = {
        {"upward", FE_UPWARD, false},
        {"downward", FE_DOWNWARD, false},
        {"toward zero", FE_TOWARDZERO, false},
        {"to nearest, FTZ and DAZ", FE_TONEAREST, true},
        {"upward, FTZ and DAZ", FE_UPWARD, true},
    };
    for (const HostSetting& s : settings) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(s.name) + ": " + cases[i].name);
            Apply(s);
#ifdef LESION_TEST_MXCSR
            const unsigned control = MxcsrControl();
#endif
            // A flag the host has raised stays raised; none of the call's own
            // reaches the host.
            std::feclearexcept(FE_ALL_EXCEPT);
            std::feraiseexcept(FE_DIVBYZERO);
            const lesion::test::CallOutcome got = Call(cases[i]);
            const int rounding = std::fegetround();
            const int flags = std::fetestexcept(FE_ALL_EXCEPT);
#ifdef LESION_TEST_MXCSR
            const unsigned controlAfter = MxcsrControl();
#endif
            Reset();
            EXPECT_TRUE(got == expected[i]) << got.n << " points, " << expected[i].n << " expected";
            EXPECT_EQ(rounding, s.rounding);
            EXPECT_EQ(flags, FE_DIVBYZERO);
#ifdef LESION_TEST_MXCSR
            EXPECT_EQ(controlAfter, control);
#endif
        }
    }
}

#if defined(__GLIBC__) && defined(LESION_TEST_MXCSR)
// A host that traps invalid operations, division by zero and overflow gets
// no signal from inside the library, and keeps its traps.
TEST(FloatEnvironment, HostTrapsDoNotFireInsideTheCall) {
    const std::vector<Case> cases = Cases();
    Reset();
    std::vector<lesion::test::CallOutcome> expected;
    for (const Case& c : cases) expected.push_back(Call(c));

    const int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        feenableexcept(traps);
        const lesion::test::CallOutcome got = Call(cases[i]);
        const int trapsAfter = fegetexcept();
        Reset();
        EXPECT_TRUE(got == expected[i]);
        EXPECT_EQ(trapsAfter, traps);
    }
}
#endif

}  // namespace

// The level-set function after every step of an evolution, to the last bit,
// is recorded as one fingerprint per case: FNV-1a/64 over the bytes of phi
// after each step, in order. The same fingerprints on every processor and C
// runtime mean the same bits at every step; glibc's other maths variants
// are checked by running this suite with
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4
// and the Windows build runs it under Wine.
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

void Mix(std::uint64_t& hash, const cv::Mat& phi) {
    for (int i = 0; i < phi.rows; ++i) {
        const auto* bytes = phi.ptr<std::uint8_t>(i);
        for (std::size_t b = 0; b < phi.cols * phi.elemSize(); ++b) {
            hash ^= bytes[b];
            hash *= 1099511628211ull;
        }
    }
}

// The evolution the entry point runs on the grey rectangle `roi` of `grey`.
std::uint64_t EvolutionFingerprint(const cv::Mat& grey, cv::Rect roi) {
    const cv::Mat working = PrepareWorkingImage(grey, roi);
    cv::Mat initialMask;
    const cv::Mat map = EstimateInitialMask(working, initialMask);
    KeepLargestRegion(initialMask, initialMask);
    const RsfParameters parameters = ChooseRsfParameters(MeanGreyUnderMask(working, initialMask));
    const RsfFixedTerms fixed = MakeRsfFixedTerms(map, parameters.sigma);
    cv::Mat phi = InitialLevelSet(initialMask);
    RsfWorkspace workspace;
    std::uint64_t hash = 14695981039346656037ull;
    for (int step = 0; step < parameters.steps; ++step) {
        RsfUpdate(phi, fixed, parameters, workspace);
        Mix(hash, phi);
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    std::ostringstream s;
    s << "0x" << std::hex << value;
    return s.str();
}

// Synthetic scans of several sizes, lesions and speckle seeds; the rectangle
// is the host's, so some are scaled to the working band and some not.
struct SyntheticCase {
    cv::Size size;
    cv::Rect lesion;
    unsigned seed;
    cv::Rect roi;
    std::uint64_t fingerprint;
};

const SyntheticCase kSynthetic[] = {
    {{160, 120}, {30, 20, 100, 80}, 7, {20, 10, 120, 100}, 0x5131d25c73148eb8u},
    {{420, 170}, {60, 30, 300, 110}, 3, {40, 20, 340, 130}, 0x54dcd0820848eaf1u},
    {{300, 300}, {90, 70, 120, 150}, 11, {60, 40, 180, 210}, 0x3a89580551f5f553u},
    {{90, 200}, {10, 40, 70, 120}, 19, {0, 20, 90, 170}, 0x3563ab6c5c6d6b71u},
    {{640, 480}, {200, 150, 260, 180}, 23, {150, 110, 360, 260}, 0xe4d52362624ed88du},
};

TEST(EvolutionBits, SyntheticScansGiveTheRecordedBitsAtEveryStep) {
    for (const SyntheticCase& c : kSynthetic) {
        const cv::Mat grey = test::SyntheticLesionImage(c.size, c.lesion, c.seed);
        EXPECT_EQ(Hex(EvolutionFingerprint(grey, c.roi)), Hex(c.fingerprint))
            << c.size << " seed " << c.seed;
    }
}

// The grey rectangle as the entry point makes it from the image as stored.
cv::Mat EntryGrey(const test::CorpusCase& c) {
    const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
    if (image.empty() || image.depth() != CV_8U) throw std::runtime_error("cannot read " + c.imagePath);
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image(c.roi).clone();
    else
        cv::cvtColor(image(c.roi), grey, cv::COLOR_BGR2GRAY, 0);
    return grey;
}

std::map<std::string, std::string> RecordedFingerprints() {
    std::map<std::string, std::string> recorded;
    std::ifstream in(LESION_EVOLUTION_FINGERPRINTS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto comma = line.find(',');
        recorded[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return recorded;
}

TEST(EvolutionBits, EveryCorpusCaseGivesTheRecordedBitsAtEveryStep) {
    LESION_REQUIRE_CORPUS();
    const auto recorded = RecordedFingerprints();
    const auto cases = test::LoadCorpus();
    ASSERT_FALSE(cases.empty());
    int differing = 0;
    for (const test::CorpusCase& c : cases) {
        const cv::Mat grey = EntryGrey(c);
        const std::string got = Hex(EvolutionFingerprint(grey, {0, 0, grey.cols, grey.rows}));
        const auto it = recorded.find(c.name);
        if (it != recorded.end() && it->second == got) continue;
        ++differing;
        ADD_FAILURE() << c.name << "," << got;
    }
    EXPECT_EQ(differing, 0) << "of " << cases.size() << " cases";
}

}  // namespace
}  // namespace lesion

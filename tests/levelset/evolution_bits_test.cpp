// The level-set function after every step of an evolution, to the last bit,
// is recorded as one fingerprint per case: FNV-1a/64 over the bytes of phi
// after each step, in order. The same fingerprints on every processor and C
// runtime mean the same bits at every step; glibc's other maths variants
// are checked by running this suite with
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4
// and the Windows build runs it under Wine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    const cv::Mat working = PrepareWorkingImage(grey(roi));
    InitialEstimate estimate = EstimateInitialMask(working);
    cv::Mat& initialMask = estimate.mask;
    KeepLargestRegion(initialMask, initialMask);
    const RsfParameters parameters = ChooseRsfParameters(MeanGreyUnderMask(working, initialMask));
    RsfFixedTerms fixed = MakeRsfFixedTerms(estimate.priorMap, parameters.sigma);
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

// The grey rectangle as the entry point makes it from an image as stored.
cv::Mat EntryGrey(const cv::Mat& image, cv::Rect roi) {
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image(roi).clone();
    else
        cv::cvtColor(image(roi), grey, cv::COLOR_BGR2GRAY, 0);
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

// A case's image as stored and its rectangle.
struct StoredCase {
    std::string name;
    cv::Mat image;
    cv::Rect roi;
};

// The corpus's cases as the Windows build's check decodes them on Linux
// (tools/windows/decode_cases: a line "name channels width height x y w h
// raw-file" each, the raw file's path relative to the list's folder), for a
// build without image codecs.
std::vector<StoredCase> DecodedCases(const std::string& listPath) {
    std::vector<StoredCase> cases;
    std::ifstream list(listPath);
    const std::string folder = listPath.substr(0, listPath.find_last_of("/\\") + 1);
    std::string name, rawPath;
    int channels, width, height;
    cv::Rect roi;
    while (list >> name >> channels >> width >> height >> roi.x >> roi.y >> roi.width >> roi.height >> rawPath) {
        cv::Mat image(height, width, CV_8UC(channels));
        std::ifstream raw(folder + rawPath, std::ios::binary);
        raw.read(reinterpret_cast<char*>(image.data), static_cast<std::streamsize>(image.total() * image.elemSize()));
        if (!raw) throw std::runtime_error("cannot read " + folder + rawPath);
        cases.push_back({name, image, roi});
    }
    return cases;
}

std::vector<StoredCase> CorpusCases() {
    std::vector<StoredCase> cases;
    for (const test::CorpusCase& c : test::LoadCorpus()) {
        const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
        if (image.empty() || image.depth() != CV_8U) throw std::runtime_error("cannot read " + c.imagePath);
        cases.push_back({c.name, image, c.roi});
    }
    return cases;
}

// The corpus from its folder, or, when LESION_DECODED_CASES names a list of
// decoded cases, from that list (the Windows build's check under Wine).
TEST(EvolutionBits, EveryCorpusCaseGivesTheRecordedBitsAtEveryStep) {
    const char* decoded = std::getenv("LESION_DECODED_CASES");
    const bool fromList = decoded != nullptr && *decoded != '\0';
    if (!fromList) LESION_REQUIRE_CORPUS();
    const auto recorded = RecordedFingerprints();
    ASSERT_FALSE(recorded.empty()) << "no fingerprints in " << LESION_EVOLUTION_FINGERPRINTS;
    const std::vector<StoredCase> cases = fromList ? DecodedCases(decoded) : CorpusCases();
    ASSERT_FALSE(cases.empty());
    int differing = 0;
    for (const StoredCase& c : cases) {
        const cv::Mat grey = EntryGrey(c.image, c.roi);
        const std::string got = Hex(EvolutionFingerprint(grey, {0, 0, grey.cols, grey.rows}));
        const auto it = recorded.find(c.name);
        if (it != recorded.end() && it->second == got) continue;
        ++differing;
        ADD_FAILURE() << c.name << "," << got;
    }
    EXPECT_EQ(differing, 0) << "of " << cases.size() << " cases";
    std::printf("%zu cases, %d differing\n", cases.size(), differing);
}

}  // namespace
}  // namespace lesion

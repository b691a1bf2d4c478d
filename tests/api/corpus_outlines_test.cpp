// The outline of every corpus case, called through the exported function as a
// host does, must stay exactly what tests/api/corpus_outlines.csv recorded:
// the number of points and an FNV-1a/64 hash of their bytes. Any change of
// a single output point, however the code was reorganised, fails here. Every
// point must lie inside the case's rectangle, and a second call in the same
// process must give the same outline.
//
// A case whose outline changed is written, so that the change can be looked
// at, to BUILD/tests/api/corpus_outlines_candidates/: CASE.outline.csv (the
// points, x,y in image coordinates) and CASE.mask.png (the outline filled at
// the image's size, 255 inside). The folder is emptied when the test starts.
//
// The fixture is regenerated only when the algorithm itself is changed on
// purpose, with
//   LESION_RECORD_CORPUS_OUTLINES=1 BUILD/tests/api/test_corpus_outlines
// which rewrites the file in the source tree (and reports the test skipped).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

struct OutlineChecksum {
    std::int32_t count = 0;
    std::uint64_t hash = 0;
    bool operator==(const OutlineChecksum& o) const { return count == o.count && hash == o.hash; }
};

// The image as stored (cv::IMREAD_UNCHANGED), so grey and colour files reach
// the library with their own channel counts.
cv::Mat ReadAsStored(const lesion::test::CorpusCase& c) {
    const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
    if (image.empty() || !image.isContinuous() || image.depth() != CV_8U)
        throw std::runtime_error("cannot read " + c.imagePath + " as 8-bit pixels");
    return image;
}

OutlineChecksum ChecksumOf(const std::vector<ContourPoint>& points) {
    return {static_cast<std::int32_t>(points.size()), lesion::test::HashPoints(points)};
}

RoiRect RoiOf(const lesion::test::CorpusCase& c) {
    return {c.roi.x, c.roi.y, c.roi.width, c.roi.height};
}

const char* const kFixture = LESION_CORPUS_OUTLINES_FIXTURE;
const char* const kCandidates = LESION_CORPUS_OUTLINE_CANDIDATES;

// Writes the changed outline of `c` and its filled mask to kCandidates;
// returns the path they share without the endings.
std::string WriteCandidate(const lesion::test::CorpusCase& c, const cv::Mat& image,
                           const std::vector<ContourPoint>& points) {
    std::filesystem::create_directories(kCandidates);
    const std::string base = std::string(kCandidates) + "/" + c.name;
    std::ofstream outline(base + ".outline.csv", std::ios::trunc);
    outline << "x,y\n";
    std::vector<std::vector<cv::Point>> contour(1);
    for (const ContourPoint& p : points) {
        outline << p.x << ',' << p.y << '\n';
        contour[0].emplace_back(p.x, p.y);
    }
    cv::Mat mask = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
    cv::drawContours(mask, contour, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::imwrite(base + ".mask.png", mask);
    return base;
}

std::map<std::string, OutlineChecksum> ReadFixture() {
    std::map<std::string, OutlineChecksum> recorded;
    std::ifstream in(kFixture);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("case,", 0) == 0) continue;
        std::stringstream fields(line);
        std::string name, count, hash;
        std::getline(fields, name, ',');
        std::getline(fields, count, ',');
        std::getline(fields, hash, ',');
        recorded[name] = {static_cast<std::int32_t>(std::stol(count)),
                          std::stoull(hash, nullptr, 16)};
    }
    return recorded;
}

void WriteFixture(const std::vector<lesion::test::CorpusCase>& cases) {
    std::ofstream out(kFixture, std::ios::trunc);
    out << "# Outline of every corpus case through ContourDetectKRV: number of points and\n"
           "# FNV-1a/64 of their x, y as 32-bit little-endian integers. Checked by\n"
           "# test_corpus_outlines; regenerate only after a deliberate change of the\n"
           "# algorithm: LESION_RECORD_CORPUS_OUTLINES=1 BUILD/tests/api/test_corpus_outlines\n"
           "case,count,fnv1a64\n";
    for (const auto& c : cases) {
        const OutlineChecksum o = ChecksumOf(lesion::test::CallLibrary(ReadAsStored(c), RoiOf(c)).points);
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(o.hash));
        out << c.name << ',' << o.count << ',' << hash << '\n';
    }
    if (!out) throw std::runtime_error(std::string("cannot write ") + kFixture);
}

TEST(CorpusOutlines, EveryCaseGivesTheRecordedOutline) {
    LESION_REQUIRE_CORPUS();
    const auto cases = lesion::test::LoadCorpus();
    ASSERT_FALSE(cases.empty());
    if (std::getenv("LESION_RECORD_CORPUS_OUTLINES") != nullptr) {
        WriteFixture(cases);
        GTEST_SKIP() << "recorded " << cases.size() << " outlines in " << kFixture;
    }

    std::filesystem::remove_all(kCandidates);
    const auto recorded = ReadFixture();
    ASSERT_EQ(recorded.size(), cases.size()) << "fixture " << kFixture << " does not match the corpus";
    int changed = 0;
    for (const auto& c : cases) {
        const auto it = recorded.find(c.name);
        ASSERT_NE(it, recorded.end()) << c.name << " is not in the fixture";
        const cv::Mat image = ReadAsStored(c);
        const RoiRect roi = RoiOf(c);
        const lesion::test::CallOutcome first = lesion::test::CallLibrary(image, roi);
        const std::vector<ContourPoint>& points = first.points;
        ASSERT_GE(points.size(), 1u) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ContourPoint p = points[i];
            ASSERT_TRUE(p.x >= roi.x && p.x < roi.x + roi.width && p.y >= roi.y &&
                        p.y < roi.y + roi.height)
                << c.name << " point " << i;
        }
        ASSERT_TRUE(lesion::test::CallLibrary(image, roi) == first) << c.name << ": a second call differs";
        const OutlineChecksum now = ChecksumOf(points);
        if (!(now == it->second)) {
            ++changed;
            const std::string candidate = WriteCandidate(c, image, points);
            ADD_FAILURE() << c.name << ": " << now.count << " points, hash " << std::hex << now.hash
                          << "; recorded " << std::dec << it->second.count << " points, hash "
                          << std::hex << it->second.hash << "; written to " << candidate
                          << ".outline.csv and .mask.png";
        }
    }
    EXPECT_EQ(changed, 0) << "of " << cases.size() << " cases";
}

}  // namespace

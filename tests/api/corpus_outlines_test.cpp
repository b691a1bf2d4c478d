// The outline of every corpus case, called through the exported function as a
// host does, must stay exactly what tests/api/corpus_outlines.csv recorded:
// the number of points and an FNV-1a/64 hash of their bytes. Any change of
// a single output point, however the code was reorganised, fails here. Every
// point must lie inside the case's rectangle, and a second call in the same
// process must give the same outline.
//
// The fixture is regenerated only when the algorithm itself is changed on
// purpose, with
//   LESION_RECORD_CORPUS_OUTLINES=1 BUILD/tests/api/test_corpus_outlines
// which rewrites the file in the source tree (and reports the test skipped).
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

#include "lesion_contour.h"
#include "support/test_support.hpp"

namespace {

struct OutlineChecksum {
    std::int32_t count = 0;
    std::uint64_t hash = 0;
    bool operator==(const OutlineChecksum& o) const { return count == o.count && hash == o.hash; }
};

// FNV-1a/64 over x and y of each point, 4 little-endian bytes each.
std::uint64_t HashPoints(const ContourPoint* points, std::int32_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    auto feed = [&hash](std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    for (std::int32_t i = 0; i < count; ++i) {
        feed(points[i].x);
        feed(points[i].y);
    }
    return hash;
}

// The image as stored (cv::IMREAD_UNCHANGED), so grey and colour files reach
// the library with their own channel counts.
cv::Mat ReadAsStored(const lesion::test::CorpusCase& c) {
    const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
    if (image.empty() || !image.isContinuous() || image.depth() != CV_8U)
        throw std::runtime_error("cannot read " + c.imagePath + " as 8-bit pixels");
    return image;
}

std::vector<ContourPoint> Outline(const cv::Mat& image, const RoiRect& roi) {
    std::vector<ContourPoint> points(static_cast<std::size_t>(roi.width) * roi.height);
    const std::int32_t count = ContourDetectKRV(image.data, image.channels(), image.cols,
                                                image.rows, &roi, points.data());
    points.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    return points;
}

OutlineChecksum ChecksumOf(const std::vector<ContourPoint>& points) {
    const auto count = static_cast<std::int32_t>(points.size());
    return {count, HashPoints(points.data(), count)};
}

bool SamePoints(const std::vector<ContourPoint>& a, const std::vector<ContourPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

RoiRect RoiOf(const lesion::test::CorpusCase& c) {
    return {c.roi.x, c.roi.y, c.roi.width, c.roi.height};
}

const char* const kFixture = LESION_CORPUS_OUTLINES_FIXTURE;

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
        const OutlineChecksum o = ChecksumOf(Outline(ReadAsStored(c), RoiOf(c)));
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

    const auto recorded = ReadFixture();
    ASSERT_EQ(recorded.size(), cases.size()) << "fixture " << kFixture << " does not match the corpus";
    int changed = 0;
    for (const auto& c : cases) {
        const auto it = recorded.find(c.name);
        ASSERT_NE(it, recorded.end()) << c.name << " is not in the fixture";
        const cv::Mat image = ReadAsStored(c);
        const RoiRect roi = RoiOf(c);
        const std::vector<ContourPoint> points = Outline(image, roi);
        ASSERT_GE(points.size(), 1u) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ContourPoint p = points[i];
            ASSERT_TRUE(p.x >= roi.x && p.x < roi.x + roi.width && p.y >= roi.y &&
                        p.y < roi.y + roi.height)
                << c.name << " point " << i;
        }
        ASSERT_TRUE(SamePoints(Outline(image, roi), points)) << c.name << ": a second call differs";
        const OutlineChecksum now = ChecksumOf(points);
        if (!(now == it->second)) {
            ++changed;
            ADD_FAILURE() << c.name << ": " << now.count << " points, hash " << std::hex << now.hash
                          << "; recorded " << std::dec << it->second.count << " points, hash "
                          << std::hex << it->second.hash;
        }
    }
    EXPECT_EQ(changed, 0) << "of " << cases.size() << " cases";
}

}  // namespace

/*
 * Gives the test suites their inputs: cases of the evaluation corpus, a seeded synthetic image,
 * recorded CSV tables, and an exact comparison of matrices. The corpus functions build on one
 * another: FindCorpusCase searches what LoadCorpus returns, and LoadCorpus starts from CorpusDir,
 * for which the corpus exists when its manifest.csv does. Nothing is kept between calls, so each
 * lookup reads the manifest again. An absent corpus gives an empty result, while a bad manifest
 * row or an unreadable image throws.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "manifest.hpp"
#include "pipeline/pipeline.hpp"

namespace lesion::test {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory or a path that
// cannot be examined does not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> CorpusDir() {
    const std::string dir = LESION_CORPUS_DIR;
    if (IsFile(dir + "/manifest.csv")) return dir;
    return std::nullopt;
}

bool CorpusRequired() {
#ifdef LESION_NO_IMAGE_CODECS
    return false;
#else
    const char* ci = std::getenv("CI");
    // CI set to an empty string counts as not set.
    return ci != nullptr && *ci != '\0';
#endif
}

std::vector<CorpusCase> LoadCorpus() {
    std::vector<CorpusCase> cases;
    const auto dir = CorpusDir();
    if (!dir) return cases;
    for (const ManifestCase& c : ReadManifest(*dir + "/manifest.csv")) {
        // One bad row stops the whole load, so that a damaged manifest cannot quietly shrink the
        // corpus.
        if (!c.problem.empty()) throw std::runtime_error(c.problem);
        cases.push_back({c.name, c.imagePath, c.maskPath, c.roi});
    }
    return cases;
}

std::optional<CorpusCase> FindCorpusCase(const std::string& name) {
    for (auto& c : LoadCorpus())
        if (c.name == name) return c;
    return std::nullopt;
}

cv::Mat ReadGrey(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (image.empty()) throw std::runtime_error("cannot read " + path);
    return image;
}

// The upper bounds of the noise are exclusive: tissue lies in 150..209 and the lesion in 35..54,
// so the two never overlap and nothing saturates. Both fills draw from one generator, so swapping
// them or adding a draw between them changes the image a seed gives.
cv::Mat SyntheticLesionImage(cv::Size size, cv::Rect lesion, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat noise(size, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 60);
    cv::Mat image(size, CV_8UC1, cv::Scalar(150));
    image += noise;
    const cv::Point centre(lesion.x + lesion.width / 2, lesion.y + lesion.height / 2);
    // These are half axes: a lesion rectangle 100 wide gives 25, an ellipse about 50 across. The
    // minimum of 1 keeps a tiny rectangle from losing its lesion.
    const cv::Size axes(std::max(1, lesion.width / 4), std::max(1, lesion.height / 4));
    cv::ellipse(image, centre, axes, 0.0, 0.0, 360.0, cv::Scalar(35), cv::FILLED);
    cv::Mat lesionNoise(size, CV_8UC1);
    rng.fill(lesionNoise, cv::RNG::UNIFORM, 0, 20);
    cv::Mat inside(size, CV_8UC1, cv::Scalar(0));
    cv::ellipse(inside, centre, axes, 0.0, 0.0, 360.0, cv::Scalar(255), cv::FILLED);
    // The mask limits the addition to the ellipse; the tissue outside keeps its values.
    cv::add(image, lesionNoise, image, inside);
    return image;
}

std::vector<WorkingSizeCase> ReadWorkingSizeCases() {
    std::ifstream in(LESION_WORKING_SIZE_CASES);
    std::vector<WorkingSizeCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("width,", 0) == 0) continue;
        std::stringstream fields(line);
        std::string width, height, workingWidth, workingHeight, taken;
        std::getline(fields, width, ',');
        std::getline(fields, height, ',');
        std::getline(fields, workingWidth, ',');
        std::getline(fields, workingHeight, ',');
        std::getline(fields, taken, ',');
        WorkingSizeCase c{std::stoi(width), std::stoi(height), std::nullopt, taken == "1", line};
        // The width column alone decides: with "-" there, the height is not parsed.
        if (workingWidth != "-") c.working = cv::Size(std::stoi(workingWidth), std::stoi(workingHeight));
        cases.push_back(c);
    }
    // A file that cannot be opened yields no lines, so it ends here too.
    if (cases.empty()) throw std::runtime_error("no cases in " LESION_WORKING_SIZE_CASES);
    return cases;
}

std::vector<std::map<std::string, std::string>> ReadTableRows(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream text(line);
        // An empty field in the middle is kept, one at the end of the line is not: "a,,b" gives
        // three fields, "a,b," gives two.
        for (std::string f; std::getline(text, f, ',');) fields.push_back(f);
        return fields;
    };
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> values = split(line);
        std::map<std::string, std::string>& row = rows.emplace_back();
        // A row shorter than the header lacks the keys of its missing columns; values beyond the
        // header are dropped.
        for (std::size_t i = 0; i < header.size() && i < values.size(); ++i) row[header[i]] = values[i];
    }
    return rows;
}

bool SameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    // Rows are compared one at a time, without the padding that may follow each in memory: 240
    // pixels of three 8-bit channels are 720 bytes.
    const std::size_t rowBytes = a.cols * a.elemSize();
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), rowBytes) != 0) return false;
    return true;
}

}  // namespace lesion::test

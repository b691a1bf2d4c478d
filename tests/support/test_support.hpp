// Helpers shared by the test suites.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion::test {

// One row of the corpus manifest.
struct CorpusCase {
    std::string name;
    std::string imagePath;  // absolute
    std::string maskPath;   // absolute
    cv::Rect roi;
};

// Folder of the evaluation corpus, or nothing when it is absent.
std::optional<std::string> CorpusDir();

// Whether an absent corpus fails the tests that need it instead of skipping
// them: in CI (the environment variable CI set and not empty), so that a
// green run cannot hide it, except in a build that cannot decode images.
bool CorpusRequired();

// Every case of the corpus manifest (empty when the corpus is absent).
std::vector<CorpusCase> LoadCorpus();

// A named case of the corpus; nothing when the corpus or the case is absent.
std::optional<CorpusCase> FindCorpusCase(const std::string& name);

// Reads an image as 8-bit grey; throws when it cannot be read.
cv::Mat ReadGrey(const std::string& path);

// A deterministic synthetic scan: speckled bright tissue with a dark,
// roughly elliptic lesion filling about the middle half of `lesion`.
cv::Mat SyntheticLesionImage(cv::Size size, cv::Rect lesion, unsigned seed = 7);

// The rows of a recorded CSV table of plain fields (no quotes), each under
// its header's names; throws when the file cannot be read.
std::vector<std::map<std::string, std::string>> ReadTableRows(const std::string& path);

// Exact equality of two matrices (size, type, every byte).
bool SameMat(const cv::Mat& a, const cv::Mat& b);

// One row of tests/pipeline/working_size_cases.csv, the table of working
// sizes that the Python package's tests read as well.
struct WorkingSizeCase {
    int width, height;                // the rectangle
    std::optional<cv::Size> working;  // nothing where the table says "-"
    bool taken;                       // a call takes the size
    std::string line;                 // as written, for failure messages
};

// Every row of the table; throws when it cannot be read or has no rows.
std::vector<WorkingSizeCase> ReadWorkingSizeCases();

}  // namespace lesion::test

// Skips the current test, with a message, when the corpus is absent; fails
// it instead when the corpus is required.
#define LESION_REQUIRE_CORPUS()                                                  \
    do {                                                                         \
        if (!::lesion::test::CorpusDir()) {                                      \
            if (::lesion::test::CorpusRequired())                                \
                GTEST_FAIL() << "evaluation corpus not found at " LESION_CORPUS_DIR \
                             << " (required when CI is set)";                    \
            GTEST_SKIP() << "evaluation corpus not found at " LESION_CORPUS_DIR;   \
        }                                                                        \
    } while (0)

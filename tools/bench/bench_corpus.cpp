/*
 * Turns a corpus folder into cases that can be timed and passes them to ContourDetectKRV. The
 * option readers take their own arguments out of argv, so a program calls them before it gives the
 * rest to another parser. ReadCorpusManifest fills in paths and rectangles only; LoadImage must
 * then add the pixels before OutlineCase can use a case.
 */
#include "bench_corpus.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <opencv2/imgcodecs.hpp>

#include "manifest.hpp"

namespace lesion::bench {

namespace {

// Returns the value of `--NAME=VALUE` and removes it from argv.
bool TakeOption(int& argc, char** argv, const std::string& name, std::string& value) {
    // The equals sign is part of the prefix, so a longer option name that starts the same does not
    // match.
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(prefix, 0) != 0) continue;
        value = arg.substr(prefix.size());
        // Moves the later arguments down one place: with argc 4 and a match at 1, arguments 2 and
        // 3 become 1 and 2, and argc becomes 3.
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return false;
}

}  // namespace

std::string CorpusDirFromArgs(int& argc, char** argv) {
    std::string dir;
    if (TakeOption(argc, argv, "corpus", dir)) return dir;
    if (const char* env = std::getenv("LESION_CORPUS_DIR")) return env;
    return LESION_BENCH_CORPUS_DIR;
}

int IntOptionFromArgs(int& argc, char** argv, const std::string& name, int fallback) {
    std::string value;
    if (!TakeOption(argc, argv, name, value)) return fallback;
    return std::stoi(value);
}

std::vector<BenchCase> ReadCorpusManifest(const std::string& dir) {
    std::vector<BenchCase> cases;
    for (const ManifestCase& row : ReadManifest(dir + "/manifest.csv")) {
        if (!row.problem.empty()) throw std::runtime_error(row.problem);
        BenchCase c;
        c.name = row.name;
        c.imagePath = row.imagePath;
        c.maskPath = row.maskPath;
        c.roi = row.roi;
        cases.push_back(std::move(c));
    }
    return cases;
}

void LoadImage(BenchCase& c) {
    cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
    if (image.empty() || image.depth() != CV_8U)
        throw std::runtime_error("cannot read " + c.imagePath + " as 8-bit pixels");
    // OutlineCase passes a bare pixel pointer with no row stride, so the rows must lie end to end.
    c.image = image.isContinuous() ? image : image.clone();
}

BenchCase LoadNamedCase(const std::string& dir, const std::string& name) {
    for (BenchCase& c : ReadCorpusManifest(dir)) {
        if (c.name != name) continue;
        LoadImage(c);
        return c;
    }
    throw std::runtime_error("case " + name + " is not in " + dir + "/manifest.csv");
}

int OutlineCase(const BenchCase& c, std::vector<ContourPoint>& points) {
    // Both sides are widened before the product, which could overflow an int. A 20 x 10 rectangle
    // gets room for 200 points.
    points.resize(static_cast<std::size_t>(c.roi.width) * static_cast<std::size_t>(c.roi.height));
    const RoiRect roi{c.roi.x, c.roi.y, c.roi.width, c.roi.height};
    return ContourDetectKRV(c.image.data, c.image.channels(), c.image.cols, c.image.rows, &roi,
                            points.data());
}

}  // namespace lesion::bench

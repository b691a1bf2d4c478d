#include "bench_corpus.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace lesion::bench {

namespace {

// Returns the value of `--NAME=VALUE` and removes it from argv.
bool TakeOption(int& argc, char** argv, const std::string& name, std::string& value) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(prefix, 0) != 0) continue;
        value = arg.substr(prefix.size());
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return false;
}

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        if (!field.empty() && field.back() == '\r') field.pop_back();
        fields.push_back(field);
    }
    return fields;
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
    std::ifstream in(dir + "/manifest.csv");
    std::string line;
    if (!in || !std::getline(in, line))
        throw std::runtime_error("cannot read " + dir + "/manifest.csv");
    const std::vector<std::string> header = SplitCsvLine(line);
    const auto column = [&](const std::string& name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        throw std::runtime_error(dir + "/manifest.csv has no column " + name);
    };
    const std::size_t cName = column("case"), cImage = column("image"), cMask = column("mask"),
                      cX = column("roi_x"), cY = column("roi_y"), cW = column("roi_w"),
                      cH = column("roi_h");
    std::vector<BenchCase> cases;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitCsvLine(line);
        if (f.size() < header.size()) continue;
        BenchCase c;
        c.name = f[cName];
        c.imagePath = dir + "/" + f[cImage];
        c.maskPath = dir + "/" + f[cMask];
        c.roi = cv::Rect(std::stoi(f[cX]), std::stoi(f[cY]), std::stoi(f[cW]), std::stoi(f[cH]));
        cases.push_back(std::move(c));
    }
    return cases;
}

void LoadImage(BenchCase& c) {
    cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
    if (image.empty() || image.depth() != CV_8U)
        throw std::runtime_error("cannot read " + c.imagePath + " as 8-bit pixels");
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
    points.resize(static_cast<std::size_t>(c.roi.width) * static_cast<std::size_t>(c.roi.height));
    const RoiRect roi{c.roi.x, c.roi.y, c.roi.width, c.roi.height};
    return ContourDetectKRV(c.image.data, c.image.channels(), c.image.cols, c.image.rows, &roi,
                            points.data());
}

}  // namespace lesion::bench

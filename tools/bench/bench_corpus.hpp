// Corpus cases for the benchmark programs: the manifest's rectangles and the
// images as stored, decoded once up front so that no timing includes a file.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "lesion_contour.h"

namespace lesion::bench {

struct BenchCase {
    std::string name;
    std::string imagePath;
    std::string maskPath;
    cv::Rect roi;
    cv::Mat image;  // as stored (cv::IMREAD_UNCHANGED), continuous; empty until loaded
};

// The corpus folder: `--corpus=DIR` (removed from argv), else the environment
// variable LESION_CORPUS_DIR, else the folder the build was configured with.
std::string CorpusDirFromArgs(int& argc, char** argv);

// An integer option `--NAME=VALUE` (removed from argv), or `fallback`.
int IntOptionFromArgs(int& argc, char** argv, const std::string& name, int fallback);

// Every row of DIR/manifest.csv, in order, images not yet loaded. Throws
// std::runtime_error when the manifest or one of its rows cannot be read.
std::vector<BenchCase> ReadCorpusManifest(const std::string& dir);

// Decodes the case's image as stored; throws when it is not 8-bit.
void LoadImage(BenchCase& c);

// The named case, image loaded; throws when it is not in the manifest.
BenchCase LoadNamedCase(const std::string& dir, const std::string& name);

// Calls ContourDetectKRV on the case as a host does and returns its result;
// `points` is resized to the rectangle's capacity.
int OutlineCase(const BenchCase& c, std::vector<ContourPoint>& points);

}  // namespace lesion::bench

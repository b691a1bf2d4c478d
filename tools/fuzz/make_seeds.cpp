// Writes the fuzzer's seed inputs: small crops of real cases of the corpus
// around their lesion rectangle, shrunk to a few thousand pixels, in the
// harness's input format. Run once; the seeds are committed.
//   make_fuzz_seeds CORPUS_DIR OUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fuzz_input.hpp"
#include "manifest.hpp"

namespace {

struct SeedCase {
    const char* caseName;
    int channels;
    int width;   // of the seed image
    int height;
};

// Shapes chosen to reach each working-size path: rectangles narrower than 60
// (scaled up), inside the band 60..139 (unscaled), 140 and wider (scaled
// down), tall ones, and all three channel counts.
constexpr SeedCase kSeeds[] = {
    {"benign_003", 1, 48, 32},     {"benign_007", 1, 40, 40},
    {"benign_008", 1, 64, 48},     {"malignant_005", 1, 56, 48},
    {"benign_009", 1, 96, 80},     {"malignant_006", 1, 110, 100},
    {"benign_101", 1, 200, 36},    {"malignant_008", 1, 24, 72},
    {"benign_102", 3, 40, 36},     {"malignant_065", 4, 32, 28},
    {"benign_105", 3, 30, 24},     {"malignant_001", 1, 90, 72},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1], outDir = argv[2];
    std::vector<lesion::ManifestCase> rows;
    try {
        rows = lesion::ReadManifest(corpus + "/manifest.csv");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    int written = 0;
    for (const SeedCase& s : kSeeds) {
        const lesion::ManifestCase* row = nullptr;
        for (const auto& r : rows)
            if (r.name == s.caseName && r.problem.empty()) row = &r;
        if (row == nullptr) {
            std::fprintf(stderr, "case %s not in the manifest\n", s.caseName);
            return 1;
        }
        const cv::Mat image = cv::imread(row->imagePath, cv::IMREAD_COLOR);
        if (image.empty()) {
            std::fprintf(stderr, "cannot read %s\n", row->imagePath.c_str());
            return 1;
        }
        const cv::Rect roi = row->roi;
        // The crop: the rectangle with a margin of a fifth of its size.
        const int mx = roi.width / 5, my = roi.height / 5;
        const cv::Rect crop = cv::Rect(roi.x - mx, roi.y - my, roi.width + 2 * mx,
                                       roi.height + 2 * my) &
                              cv::Rect(0, 0, image.cols, image.rows);
        cv::Mat small;
        cv::resize(image(crop), small, cv::Size(s.width, s.height), 0, 0, cv::INTER_AREA);
        if (s.channels == 1) cv::cvtColor(small, small, cv::COLOR_BGR2GRAY);
        if (s.channels == 4) cv::cvtColor(small, small, cv::COLOR_BGR2BGRA);

        const double fx = double(s.width) / crop.width, fy = double(s.height) / crop.height;
        RoiRect r;
        r.x = static_cast<int>(std::lround((roi.x - crop.x) * fx));
        r.y = static_cast<int>(std::lround((roi.y - crop.y) * fy));
        r.width = std::min(s.width - r.x, static_cast<int>(std::lround(roi.width * fx)));
        r.height = std::min(s.height - r.y, static_cast<int>(std::lround(roi.height * fy)));

        const std::vector<std::uint8_t> pixels(small.data, small.data + small.total() * small.elemSize());
        const auto bytes = lesion::fuzz::EncodeCall(pixels, s.channels, s.width, s.height, r);
        const std::string path = outDir + "/" + s.caseName + "_c" + std::to_string(s.channels) +
                                 "_" + std::to_string(s.width) + "x" + std::to_string(s.height);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%s: rectangle %d %d %d %d, %zu bytes\n", path.c_str(), r.x, r.y, r.width,
                    r.height, bytes.size());
        ++written;
    }
    return written > 0 ? 0 : 1;
}

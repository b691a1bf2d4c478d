// Decodes the images of a case manifest into raw pixel files, so that a host
// without image codecs (the Windows test host) gets exactly the bytes the
// Linux build gets.
//
//   decode_cases MANIFEST.csv RAW_FOLDER CASES
//
// MANIFEST.csv: a case manifest (tools/host/manifest/manifest.hpp), its images relative to the
// manifest's folder.
// Each image is kept with the channels it is stored with (grey, BGR or BGRA),
// 8 bits a channel; any other layout is converted to BGR. Writes
// RAW_FOLDER/<case>.raw and the list CASES, one line a case:
// "name channels width height roi_x roi_y roi_w roi_h raw_file", raw_file
// relative to the folder of CASES.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "manifest.hpp"

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Relative path from the folder of `from` to `to` when `to` lies below it.
std::string RelativeTo(const std::string& to, const std::string& from) {
    const std::string folder = FolderOf(from) + "/";
    return to.compare(0, folder.size(), folder) == 0 ? to.substr(folder.size()) : to;
}

cv::Mat Decode(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    const int ch = image.empty() ? 0 : image.channels();
    if (image.empty() || image.depth() != CV_8U || (ch != 1 && ch != 3 && ch != 4))
        image = cv::imread(path, cv::IMREAD_COLOR);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: decode_cases MANIFEST.csv RAW_FOLDER CASES\n";
        return 2;
    }
    const std::string manifestPath = argv[1], rawFolder = argv[2], casesPath = argv[3];
    std::vector<lesion::ManifestCase> rows;
    try {
        rows = lesion::ReadManifest(manifestPath);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    std::ofstream cases(casesPath);
    std::size_t count = 0;
    for (const lesion::ManifestCase& row : rows) {
        const std::string& name = row.name;
        if (!row.problem.empty()) {
            std::cerr << manifestPath << ": " << row.problem << "\n";
            return 1;
        }
        if (name.empty() || name.find_first_of(" \t/\\") != std::string::npos) {
            std::cerr << manifestPath << ": unusable case name '" << name << "'\n";
            return 1;
        }
        const cv::Mat image = Decode(row.imagePath);
        if (image.empty() || !image.isContinuous()) {
            std::cerr << name << ": cannot decode " << row.imagePath << "\n";
            return 1;
        }
        const std::string rawPath = rawFolder + "/" + name + ".raw";
        std::ofstream raw(rawPath, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(image.data),
                  static_cast<std::streamsize>(image.total() * image.elemSize()));
        if (!raw) {
            std::cerr << "cannot write " << rawPath << "\n";
            return 1;
        }
        const cv::Rect& roi = row.roi;
        cases << name << ' ' << image.channels() << ' ' << image.cols << ' ' << image.rows << ' '
              << roi.x << ' ' << roi.y << ' ' << roi.width << ' ' << roi.height << ' '
              << RelativeTo(rawPath, casesPath) << '\n';
        ++count;
    }
    if (!cases) {
        std::cerr << "cannot write " << casesPath << "\n";
        return 1;
    }
    std::printf("%zu cases decoded\n", count);
    return 0;
}

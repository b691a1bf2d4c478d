// Decodes the images of a case manifest into raw pixel files, so that a host
// without image codecs (the Windows test host) gets exactly the bytes the
// Linux build gets.
//
//   decode_cases MANIFEST.csv RAW_FOLDER CASES
//
// MANIFEST.csv: comma-separated with a header naming at least the columns
// case, image (relative to the manifest's folder), roi_x, roi_y, roi_w, roi_h.
// Each image is kept with the channels it is stored with (grey, BGR or BGRA),
// 8 bits a channel; any other layout is converted to BGR. Writes
// RAW_FOLDER/<case>.raw and the list CASES, one line a case:
// "name channels width height roi_x roi_y roi_w roi_h raw_file", raw_file
// relative to the folder of CASES.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        if (!field.empty() && field.back() == '\r') field.pop_back();
        fields.push_back(field);
    }
    return fields;
}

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
    std::ifstream manifest(manifestPath);
    std::string line;
    if (!manifest || !std::getline(manifest, line)) {
        std::cerr << "cannot read " << manifestPath << "\n";
        return 1;
    }
    const auto header = SplitCsv(line);
    auto column = [&](const char* name) -> long {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return static_cast<long>(i);
        return -1;
    };
    const long cName = column("case"), cImage = column("image"), cX = column("roi_x"),
               cY = column("roi_y"), cW = column("roi_w"), cH = column("roi_h");
    if (cName < 0 || cImage < 0 || cX < 0 || cY < 0 || cW < 0 || cH < 0) {
        std::cerr << manifestPath << ": needs the columns case, image, roi_x, roi_y, roi_w, roi_h\n";
        return 1;
    }

    std::ofstream cases(casesPath);
    const std::string imageFolder = FolderOf(manifestPath);
    std::size_t count = 0;
    while (std::getline(manifest, line)) {
        const auto f = SplitCsv(line);
        if (f.size() < header.size()) continue;
        const std::string& name = f[cName];
        if (name.empty() || name.find_first_of(" \t/\\") != std::string::npos) {
            std::cerr << manifestPath << ": unusable case name '" << name << "'\n";
            return 1;
        }
        const cv::Mat image = Decode(imageFolder + "/" + f[cImage]);
        if (image.empty() || !image.isContinuous()) {
            std::cerr << name << ": cannot decode " << f[cImage] << "\n";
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
        cases << name << ' ' << image.channels() << ' ' << image.cols << ' ' << image.rows << ' '
              << f[cX] << ' ' << f[cY] << ' ' << f[cW] << ' ' << f[cH] << ' '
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

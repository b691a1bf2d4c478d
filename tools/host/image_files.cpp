#include "image_files.hpp"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "input_error.hpp"

namespace lesion::host {

namespace {

// imread reports a missing file and an undecodable one alike (an empty
// matrix); tell them apart for the message.
cv::Mat Decode(const std::string& path, int flags, const char* what) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw InputError(std::string(what) + " " + path + " does not exist or is not a file");
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw InputError(std::string("cannot open ") + what + " " + path);
    cv::Mat image;
    try {
        image = cv::imread(path, flags);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty())
        throw InputError(std::string("cannot decode ") + what + " " + path +
                         " (not an image format OpenCV reads)");
    return image;
}

// Creates the folder the file goes into, so that an output path may name a
// folder that does not exist yet.
void WriteBytes(const std::string& path, const char* data, std::size_t size) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) throw InputError("cannot create folder " + parent.string() + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw InputError("cannot write " + path);
}

}  // namespace

cv::Mat ReadMaskFile(const std::string& path) {
    return Decode(path, cv::IMREAD_GRAYSCALE, "mask");
}

void WritePngFile(const std::string& path, const cv::Mat& image) {
    // Encoded as PNG whatever the file name says: a lossy format would blur
    // the mask's 0/255 and the outline's colours.
    std::vector<uchar> bytes;
    bool encoded = false;
    try {
        encoded = cv::imencode(".png", image, bytes);
    } catch (const cv::Exception&) {
        encoded = false;
    }
    if (!encoded) throw InputError("cannot encode " + path + " as PNG");
    WriteBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteTextFile(const std::string& path, const std::string& text) {
    WriteBytes(path, text.data(), text.size());
}

}  // namespace lesion::host

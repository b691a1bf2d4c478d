#include "image_files.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "decode_image.hpp"
#include "input_error.hpp"
#include "quiet_decode.hpp"

namespace lesion::host {

namespace {

// Decoded as images are: the file's bytes, a file cut short refused before
// decoding, the decoders kept quiet.
cv::Mat Decode(const std::string& path, int flags, const char* what) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw InputError(std::string(what) + " " + path + " does not exist or is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(std::string("cannot open ") + what + " " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError(std::string("cannot read ") + what + " " + path);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto recognised = RecogniseImage(data, bytes.size());
    if (recognised && recognised->header.truncated)
        throw InputError(std::string(what) + " " + path + " is cut short (an incomplete " +
                         recognised->format->name + " file)");
    const cv::Mat image = DecodeQuietly(data, bytes.size(), flags);
    if (image.empty())
        throw InputError(std::string("cannot decode ") + what + " " + path +
                         " (not an image format OpenCV reads)");
    return image;
}

// Creates the folder the file goes into, so that an output path may name a
// folder that does not exist yet.
void MakeParentFolder(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) throw InputError("cannot create folder " + parent.string() + ": " + ec.message());
}

// A name beside `path` for a file written before it takes the target's
// place: in the same folder, so that the rename does not cross file systems.
std::filesystem::path PartialName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    return std::filesystem::path(path + ".partial-" + std::to_string(entropy()) + "-" +
                                 std::to_string(counter++));
}

// Writes `size` bytes to a new file beside `path`, then renames it over
// `path`: the target holds its old contents until the new ones are complete.
void WriteBytes(const std::string& path, const char* data, std::size_t size) {
    MakeParentFolder(path);
    const std::filesystem::path partial = PartialName(path);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (out) out.write(data, static_cast<std::streamsize>(size));
    out.close();
    std::error_code ec;
    if (!out) {
        std::filesystem::remove(partial, ec);
        throw InputError("cannot write " + path);
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw InputError("cannot write " + path + ": " + ec.message());
    }
}

}  // namespace

cv::Mat ReadMaskFile(const std::string& path) {
    return Decode(path, cv::IMREAD_GRAYSCALE, "mask");
}

std::string PngBytes(const cv::Mat& image) {
    std::vector<uchar> bytes;
    bool encoded = false;
    try {
        encoded = cv::imencode(".png", image, bytes);
    } catch (const cv::Exception&) {
        encoded = false;
    }
    if (!encoded) throw InputError("cannot encode the image as PNG");
    return std::string(bytes.begin(), bytes.end());
}

void WritePngFile(const std::string& path, const cv::Mat& image) {
    // Encoded as PNG whatever the file name says: a lossy format would blur
    // the mask's 0/255 and the outline's colours.
    const std::string bytes = PngBytes(image);
    WriteBytes(path, bytes.data(), bytes.size());
}

void WriteTextFile(const std::string& path, const std::string& text) {
    WriteBytes(path, text.data(), text.size());
}

void CheckWritable(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw InputError("cannot write " + path + ": it is a folder");
    MakeParentFolder(path);
    const std::filesystem::path probe = PartialName(path);
    const bool created = static_cast<bool>(std::ofstream(probe, std::ios::binary));
    std::filesystem::remove(probe, ec);
    if (!created) throw InputError("cannot write " + path + ": cannot create a file in its folder");
}

}  // namespace lesion::host

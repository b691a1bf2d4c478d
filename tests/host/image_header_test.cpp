// The size an image declares is read from its header, for each format the
// viewer takes, and the viewer refuses what it cannot read the size of.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "image_header.hpp"

namespace {

using lesion::host::PeekImageHeader;

// Returns the bytes as a string so that tests can slice and extend them; zeros inside are kept
// because the range constructor copies by length. The check is an EXPECT because gtest's ASSERT
// macros return void and do not compile in a function that returns a value.
std::string Encode(const std::string& ext, const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes, params)) << ext;
    return std::string(bytes.begin(), bytes.end());
}

std::optional<lesion::host::ImageHeader> Peek(const std::string& bytes) {
    return PeekImageHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Files written by OpenCV's own encoders, in shapes where a misread field
// would show: width and height apart, odd sizes, over 255 and 65535 bytes.
TEST(ImageHeader, SizeOfEncodedFiles) {
    struct Case {
        std::string ext;
        std::vector<int> params;
        const char* format;
    };
    // params alternates key and value, as imencode takes them. The progressive JPEG starts its
    // frame with another marker than the baseline one, and TIFF compression 1 means uncompressed.
    const std::vector<Case> cases = {
        {".png", {}, "PNG"},
        {".jpg", {}, "JPEG"},
        {".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, "JPEG"},
        {".bmp", {}, "BMP"},
        {".tiff", {}, "TIFF"},
        {".tiff", {cv::IMWRITE_TIFF_COMPRESSION, 1}, "TIFF"},
    };
    // 557 is 0x022D and 301 is 0x012D, so dropping a high byte or swapping the two bytes gives a
    // wrong number, and swapping width and height shows as well.
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(557, 301), cv::Size(3, 700)}) {
        for (const int type : {CV_8UC1, CV_8UC3}) {
            const cv::Mat image(size, type, cv::Scalar::all(90));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.ext + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
                const auto header = Peek(Encode(c.ext, image, c.params));
                ASSERT_TRUE(header.has_value());
                EXPECT_EQ(header->format, c.format);
                EXPECT_EQ(header->width, size.width);
                EXPECT_EQ(header->height, size.height);
                EXPECT_FALSE(header->truncated);
            }
        }
    }
}

// The cast to unsigned comes before the shift so that negative values give their two's complement
// bytes: -480 becomes 20 FE FF FF.
std::string Little32(std::int32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

// Header forms the encoders above do not write, built by hand.
TEST(ImageHeader, HandBuiltHeaders) {
    // "BM" and 12 more bytes make up the 14-byte file header. The negative height marks rows
    // stored from the top down; the size must come out as 480, without the sign.
    const std::string bmpTopDown = "BM" + std::string(12, '\0') + Little32(40) + Little32(640) + Little32(-480);
    const std::string bmpCore = "BM" + std::string(12, '\0') + Little32(12) + std::string("\x20\x03\x58\x02", 4) +
                                std::string(4, '\0');
    // Big-endian TIFF: one directory of two SHORT entries.
    const std::string tiffBig = std::string("MM\0*\0\0\0\x08\0\x02", 10) +
                                std::string("\x01\x00\0\x03\0\0\0\x01\x12\x34\0\0", 12) +
                                std::string("\x01\x01\0\x03\0\0\0\x01\x00\x07\0\0", 12);
    // A JPEG with an application segment and fill bytes before its frame.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\xAB\xCD\xFF\xFF\xC2\x00\x0B\x08\x01\x2C\x02\x58", 18) +
                             std::string(8, '\0');
    // The expected sizes follow from the bytes above. The old BMP header has 16-bit fields: 20 03
    // is 0x0320 = 800. A big-endian TIFF SHORT fills the first two bytes of its four-byte value
    // field, so 12 34 00 00 is 0x1234. A JPEG frame gives height before width: 01 2C is 300, 02 58
    // is 600.
    const std::vector<std::tuple<const char*, std::string, std::int64_t, std::int64_t>> cases = {
        {"BMP stored top-down", bmpTopDown, 640, 480},
        {"BMP with the old 12-byte header", bmpCore, 800, 600},
        {"TIFF, big-endian", tiffBig, 0x1234, 7},
        {"progressive JPEG after fill bytes", jpeg, 600, 300},
    };
    for (const auto& [what, bytes, width, height] : cases) {
        SCOPED_TRACE(what);
        const auto header = Peek(bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, width);
        EXPECT_EQ(header->height, height);
    }
}

TEST(ImageHeader, PngCutShortIsTruncated) {
    const std::string png = Encode(".png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(1, 2, 3)));
    // 24 bytes end right after the height in IHDR, the shortest prefix that holds the size. 40
    // bytes stop one short of the next chunk's full length and type, and the last cut drops only
    // the final checksum byte of IEND.
    for (const std::size_t cut : {std::size_t{24}, std::size_t{40}, png.size() / 2, png.size() - 1}) {
        const auto header = Peek(png.substr(0, cut));
        ASSERT_TRUE(header.has_value()) << cut;
        EXPECT_TRUE(header->truncated) << cut;
    }
    // Bytes after IEND are no truncation.
    EXPECT_FALSE(Peek(png + "trailing").value().truncated);
}

TEST(ImageHeader, RefusesWhatItCannotSize) {
    const std::string png = Encode(".png", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    const std::string jpg = Encode(".jpg", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    const std::string tif = Encode(".tiff", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    // The zeros padded onto several cases keep the input long enough that it is refused for its
    // content and not for its length. The PNG cut at 20 bytes holds the width but not the height,
    // and the TIFF cut at 8 keeps the directory's offset without the directory.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"nothing", ""},
        {"text", "hello, this is not an image"},
        {"a PNG cut inside its header", png.substr(0, 20)},
        {"a PNG signature without IHDR", png.substr(0, 8) + std::string("\0\0\0\x0dIDAT", 8) + std::string(16, '\0')},
        {"a JPEG start alone", jpg.substr(0, 4)},
        {"a JPEG whose scan comes before a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + std::string(20, '\0')},
        {"a TIFF whose directory lies past the end", tif.substr(0, 8)},
        {"a BMP with an unknown header size", "BM" + std::string(12, '\0') + Little32(20) + std::string(16, '\0')},
        {"PGM", Encode(".pgm", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)))},
        {"BigTIFF", std::string("II+\0\x08\0\0\0", 8) + std::string(32, '\0')},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(Peek(bytes).has_value()) << what;
    // A null pointer must be refused before the claimed 10 bytes are read.
    EXPECT_FALSE(PeekImageHeader(nullptr, 10).has_value());
}

}  // namespace

// The size an image declares is read from its header, for each format the
// tools take (through the table's sniffing), and what cannot be sized is
// recognised as no format.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "decode_image.hpp"

namespace {

using lesion::host::RecogniseImage;

// A failed encoding is recorded without stopping the test, since gtest's ASSERT macros cannot be
// used in a function that returns a value.
std::string Encode(const std::string& ext, const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes, params)) << ext;
    return std::string(bytes.begin(), bytes.end());
}

// The length is passed along with the pointer, so zero bytes inside the file do not end it early.
std::optional<lesion::host::RecognisedImage> Recognise(const std::string& bytes) {
    return RecogniseImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Drops the matched format and keeps the header, copied out because recognised dies on return. An
// empty result means that no format was recognised; a file that is recognised but cannot be taken
// still yields a header, with its unsupported text set.
std::optional<lesion::host::ImageHeader> Peek(const std::string& bytes) {
    const auto recognised = Recognise(bytes);
    if (!recognised) return std::nullopt;
    return recognised->header;
}

// Files written by OpenCV's own encoders, in shapes where a misread field
// would show: width and height apart, odd sizes, over 255 and 65535 bytes.
TEST(ImageHeader, SizeOfEncodedFiles) {
    struct Case {
        std::string ext;
        std::vector<int> params;
        const char* format;
    };
    const std::vector<Case> cases = {
        {".png", {}, "PNG"},
        {".jpg", {}, "JPEG"},
        {".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, "JPEG"},
        {".bmp", {}, "BMP"},
        {".tiff", {}, "TIFF"},
        {".tiff", {cv::IMWRITE_TIFF_COMPRESSION, 1}, "TIFF"},
    };
    // 700 is 0x02BC and needs two bytes while 3 needs one, so a reader that takes a single byte,
    // or mixes up width and height, fails on at least one of these shapes.
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(557, 301), cv::Size(3, 700)}) {
        for (const int type : {CV_8UC1, CV_8UC3}) {
            const cv::Mat image(size, type, cv::Scalar::all(90));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.ext + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
                const auto recognised = Recognise(Encode(c.ext, image, c.params));
                ASSERT_TRUE(recognised.has_value());
                // The name is a C string, so its text has to be compared; EXPECT_EQ would compare
                // two pointers.
                EXPECT_STREQ(recognised->format->name, c.format);
                // Points into recognised, so it is valid only within this pass of the loop.
                const lesion::host::ImageHeader* header = &recognised->header;
                EXPECT_EQ(header->width, size.width);
                EXPECT_EQ(header->height, size.height);
                EXPECT_FALSE(header->truncated);
            }
        }
    }
}

// Shifting the unsigned value, lowest byte first, also gives negative numbers their two's
// complement bytes: -480 becomes 20 FE FF FF, which a top-down BMP stores as its height.
std::string Little32(std::int32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

// Header forms the encoders above do not write, built by hand.
TEST(ImageHeader, HandBuiltHeaders) {
    // One plane of 24 bits, no compression.
    const std::string bmpTopDown = "BM" + std::string(12, '\0') + Little32(40) + Little32(640) + Little32(-480) +
                                   std::string("\x01\x00\x18\x00", 4) + Little32(0);
    // The 12-byte header counts its own size field and has no compression field: after the 16-bit
    // width and height, 0x0320 = 800 and 0x0258 = 600, it ends with one plane and 24 bits, making
    // 14 + 12 = 26 bytes in all.
    const std::string bmpCore = "BM" + std::string(12, '\0') + Little32(12) + std::string("\x20\x03\x58\x02", 4) +
                                std::string("\x01\x00\x18\x00", 4);
    // Big-endian TIFF: one directory of two SHORT entries.
    const std::string tiffBig = std::string("MM\0*\0\0\0\x08\0\x02", 10) +
                                std::string("\x01\x00\0\x03\0\0\0\x01\x12\x34\0\0", 12) +
                                std::string("\x01\x01\0\x03\0\0\0\x01\x00\x07\0\0", 12);
    // A JPEG with an application segment and fill bytes before its frame
    // of one component.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\xAB\xCD\xFF\xFF\xC2\x00\x0B\x08\x01\x2C\x02\x58\x01", 19) +
                             std::string(7, '\0');
    // In the JPEG, the segment length 00 0B = 11 covers itself, the precision, both sizes, the
    // component count and three bytes for the one component. The height 01 2C = 300 comes before
    // the width 02 58 = 600.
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

// High byte first, as JPEG stores numbers: 300 gives 01 2C. The braces list the two characters of
// the string. Values above 65535 lose their upper bits.
std::string Big16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// Low byte first, for BMP and little-endian TIFF: 300 gives 2C 01.
std::string Little16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A baseline JPEG frame header of one 8-bit component.
std::string Frame(unsigned width, unsigned height, unsigned precision = 8, unsigned components = 1) {
    // The length counts its own two bytes but not the marker: one component gives 8 + 3 = 11, and
    // the whole frame takes 13 bytes. Height is written before width.
    std::string f = "\xFF\xC0" + Big16(8 + 3 * components) + static_cast<char>(precision) + Big16(height) +
                    Big16(width) + static_cast<char>(components);
    // Three bytes per component: its id, 1 x 1 sampling and quantisation table 0. Their number
    // must agree with the length above.
    for (unsigned c = 0; c < components; ++c) f += std::string("\x01\x11\x00", 3);
    return f;
}

// A little-endian TIFF of one directory: (tag, type, count, value) entries.
std::string Tiff(const std::vector<std::tuple<unsigned, unsigned, unsigned, std::uint32_t>>& entries) {
    // The directory starts at offset 8, right behind the 8-byte file header, and opens with its
    // 16-bit entry count.
    std::string t = std::string("II*\0", 4) + Little32(8) + Little16(static_cast<unsigned>(entries.size()));
    // Each entry takes 12 bytes. Type 3, SHORT, uses the first two bytes of the four-byte value
    // field and leaves the rest zero; the other types used here fill it.
    for (const auto& [tag, type, count, value] : entries)
        t += Little16(tag) + Little16(type) + Little32(static_cast<std::int32_t>(count)) +
             (type == 3 ? Little16(value) + Little16(0) : Little32(static_cast<std::int32_t>(value)));
    // A next-directory offset of zero ends the chain.
    return t + Little32(0);
}

// What the decoder would make of a file and the header claims otherwise, or
// what the library could not take: read as the decoder reads it, refused
// from the header.
TEST(ImageHeader, ReadAsTheDecoderReadsIt) {
    // A stuffed zero after the start of image, then two bytes a naive walk
    // takes for a segment length that skips the real frame and lands on a
    // small one; libjpeg skips the stray bytes and reads the real frame.
    const std::string hidden = Frame(32768, 32768) + "\xFF\xD9";
    // hidden is a 13-byte frame followed by FF D9, 15 bytes in all. Taken as a segment length that
    // counts its own two bytes, 15 carries a naive walk exactly past the real frame. The expected
    // size is therefore 32768 x 32768, not 16 x 16.
    const std::string stuffed = std::string("\xFF\xD8\xFF\x00", 4) + Big16(static_cast<unsigned>(hidden.size())) +
                                hidden + Frame(16, 16);
    // cv::Mat takes rows before columns, so this image is 32 wide and 64 high.
    const std::string deepPng =
        Encode(".png", cv::Mat(64, 32, CV_16UC1, cv::Scalar(3000)));
    std::string palette16 = Encode(".png", cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)));
    // The signature, the chunk's length and type, and the two sizes take 8 + 8 + 8 = 24 bytes,
    // which puts the bit depth at index 24 and the colour type at 25. The chunk's checksum is not
    // recomputed, so the case also expects the fields to be judged without it.
    palette16[24] = 16, palette16[25] = 3;  // 16-bit palette: no such PNG
    const std::string bmp = "BM" + std::string(12, '\0') + Little32(40) + Little32(64) + Little32(64);
    // Completes the shared BMP start, which stops after the height, with one plane, the bit depth
    // and the compression code.
    const auto bmpOf = [&](unsigned bits, std::uint32_t compression) {
        return bmp + Little16(1) + Little16(bits) + Little32(static_cast<std::int32_t>(compression));
    };
    // Builds a 16 x 16 image whatever the tile size is. A tileWidth of 0 leaves out both tile
    // tags, whatever tileHeight says.
    const auto tiff = [](unsigned bits, unsigned samples, unsigned format, std::uint32_t tileWidth,
                         std::uint32_t tileHeight) {
        // The tags are, in order, width, height, bits per sample, samples per pixel and sample
        // format, where format 1 is unsigned integer and 3 floating point.
        std::vector<std::tuple<unsigned, unsigned, unsigned, std::uint32_t>> e = {
            {256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, bits}, {277, 3, 1, samples}, {339, 3, 1, format}};
        if (tileWidth) e.insert(e.end(), {{322, 4, 1, tileWidth}, {323, 4, 1, tileHeight}});
        return Tiff(e);
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t width, height;
        const char* unsupported;  // part of the reason, "" when the file is taken
    };
    // Files that cannot be taken still report their size, except the lossless JPEG: its filler
    // bytes would read as 0x0101 = 257 each way, but 0 x 0 is expected. The oversized tile holds
    // 16384 * 16368 = 268,173,312 pixels for an image of 256, so checking the image's size alone
    // would not catch it.
    const std::vector<Case> cases = {
        {"JPEG: a frame behind a stuffed zero", stuffed, 32768, 32768, ""},
        {"JPEG: stray bytes between segments", std::string("\xFF\xD8\xFF\xFE\x00\x04zz", 8) + "junk" + Frame(40, 30), 40,
         30, ""},
        {"JPEG: 12-bit", std::string("\xFF\xD8", 2) + Frame(40, 30, 12), 40, 30, "12-bit samples"},
        {"JPEG: two components", std::string("\xFF\xD8", 2) + Frame(40, 30, 8, 2), 40, 30, "2 components"},
        {"JPEG: lossless", std::string("\xFF\xD8\xFF\xC3\x00\x0B", 6) + std::string(9, '\x01'), 0, 0, "lossless"},
        {"PNG: 16-bit", deepPng, 32, 64, "16-bit samples"},
        {"PNG: a depth its colour type does not allow", palette16, 8, 8, "does not allow"},
        {"BMP: 24 bits", bmpOf(24, 0), 64, 64, ""},
        {"BMP: 2 bits per pixel", bmpOf(2, 0), 64, 64, "2 bits per pixel"},
        {"BMP: a JPEG inside", bmpOf(24, 4), 64, 64, "compression 4"},
        {"TIFF: 8-bit, 16 x 16 tiles", tiff(8, 3, 1, 16, 16), 16, 16, ""},
        {"TIFF: 1-bit, no tiles", tiff(1, 1, 1, 0, 0), 16, 16, ""},
        {"TIFF: a tile far larger than the image", tiff(8, 1, 1, 16384, 16368), 16, 16, "16384 x 16368 tiles"},
        {"TIFF: 64-bit floating point", tiff(64, 1, 3, 0, 0), 16, 16, "64-bit samples"},
        {"TIFF: 8-bit floating point", tiff(8, 1, 3, 0, 0), 16, 16, "floating-point"},
        {"TIFF: 16-bit", tiff(16, 1, 1, 0, 0), 16, 16, "16-bit samples"},
        {"TIFF: five samples", tiff(8, 5, 1, 0, 0), 16, 16, "5 samples per pixel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto header = Peek(c.bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        // The empty case needs its own comparison, because find("") succeeds in any string and
        // would let an unexpected reason pass.
        if (*c.unsupported == '\0')
            EXPECT_EQ(header->unsupported, "");
        else
            EXPECT_NE(header->unsupported.find(c.unsupported), std::string::npos) << header->unsupported;
    }
}

TEST(ImageHeader, CutShortIsTruncated) {
    // Random pixels hardly compress, so the files are long and the later cuts fall well inside the
    // image data.
    cv::Mat noise(200, 300, CV_8UC3);
    cv::randu(noise, 0, 256);
    const std::string png = Encode(".png", noise);
    const std::string jpg = Encode(".jpg", noise);
    const std::string progressive = Encode(".jpg", noise, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    for (const std::string& file : {png, jpg, progressive}) {
        SCOPED_TRACE(file.substr(0, 4) == "\x89PNG" ? "PNG" : file == jpg ? "JPEG" : "progressive JPEG");
        // A PNG has its size within the first 24 bytes. A JPEG has it in the frame header, behind
        // other segments, so its first cut has to be long enough to include that frame.
        const std::size_t first = file == png ? 24 : 200;
        // The last cut removes a single byte: half of the JPEG's end marker, or the end of the
        // PNG's final checksum.
        for (const std::size_t cut : {first, std::size_t{400}, file.size() / 3, file.size() / 2, file.size() - 1}) {
            const auto header = Peek(file.substr(0, cut));
            ASSERT_TRUE(header.has_value()) << cut;
            EXPECT_TRUE(header->truncated) << cut;
        }
        // The control for the cuts above: the same file, whole, must not be flagged.
        EXPECT_FALSE(Peek(file).value().truncated);
        // Bytes after the end are no truncation.
        EXPECT_FALSE(Peek(file + "trailing").value().truncated);
    }
}

TEST(ImageHeader, RefusesWhatItCannotSize) {
    const std::string png = Encode(".png", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    const std::string jpg = Encode(".jpg", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    const std::string tif = Encode(".tiff", cv::Mat(20, 30, CV_8UC1, cv::Scalar(1)));
    // These must give no format at all, unlike the unsupported files above, which give a header
    // with a reason. The zero padding keeps short inputs from being refused for their length
    // alone: the PNG without IHDR is 32 bytes long, more than the 24 that would hold a size.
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
    // A null pointer is refused whatever length comes with it.
    EXPECT_FALSE(RecogniseImage(nullptr, 10).has_value());
}

}  // namespace

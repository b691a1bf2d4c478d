// Reading DICOM files made by DCMTK's tools and pydicom: every transfer
// syntax and photometric interpretation read gives the pixels of the same
// picture as PNG (lossless ones exactly, with the same outline point for
// point); everything refused is one line, with nothing on stdout or stderr.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dicom_cases.hpp"
#include "decode_image.hpp"
#include "dicom_image.hpp"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace lesion::host {
namespace {

using test::DicomCase;
using test::kExampleRoi;

std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

test::CallOutcome Outline(const cv::Mat& image, const cv::Rect& r) {
    return test::CallLibrary(image, RoiRect{r.x, r.y, r.width, r.height});
}

double Dice(const test::CallOutcome& a, const test::CallOutcome& b, cv::Size size) {
    auto fill = [size](const test::CallOutcome& o) {
        std::vector<cv::Point> points;
        for (const ContourPoint& p : o.points) points.emplace_back(p.x, p.y);
        cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
        cv::drawContours(mask, std::vector<std::vector<cv::Point>>{points}, 0, 255, cv::FILLED);
        return mask;
    };
    const cv::Mat ma = fill(a), mb = fill(b);
    const double both = cv::countNonZero(ma & mb);
    return 2.0 * both / (cv::countNonZero(ma) + cv::countNonZero(mb));
}

enum class Match { Exact, Close };

struct DecodeCase {
    const char* file;
    const char* transferSyntax;
    const char* photometric;
    int frame, frames;
    const char* reference;  // the same picture, read by OpenCV
    Match match;
    cv::Rect roi = kExampleRoi;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file << " frame " << c.frame; }

class DicomDecode : public ::testing::TestWithParam<DecodeCase> {};

// Lossless files: the pixels of the PNG, byte for byte, and so its outline.
// Lossy ones (JPEG, or a conversion from YCbCr): an outline within a Dice of
// 0.98 of the reference's, the JPEG reference being the same JPEG stream
// decoded by OpenCV.
TEST_P(DicomDecode, GivesThePixelsOfTheSamePicture) {
    const DecodeCase& c = GetParam();
    const std::string path = DicomCase(c.file);
    const DicomFrame frame = ReadDicomFile(path, {c.frame});
    EXPECT_EQ(frame.info.transferSyntax, c.transferSyntax);
    EXPECT_EQ(frame.info.photometric, c.photometric);
    EXPECT_EQ(frame.info.frame, c.frame);
    EXPECT_EQ(frame.info.frameCount, c.frames);

    const std::vector<unsigned char> bytes = FileBytes(path);
    const DicomFrame fromBytes = ReadDicomBytes(bytes.data(), bytes.size(), {c.frame});
    EXPECT_TRUE(test::SameMat(frame.pixels, fromBytes.pixels)) << "path and bytes differ";

    const cv::Mat reference = cv::imread(DicomCase(c.reference), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(reference.empty()) << c.reference;
    ASSERT_EQ(frame.pixels.size(), reference.size());
    ASSERT_EQ(frame.pixels.type(), reference.type());
    const test::CallOutcome got = Outline(frame.pixels, c.roi);
    const test::CallOutcome want = Outline(reference, c.roi);
    ASSERT_GT(want.n, 0);
    if (c.match == Match::Exact) {
        EXPECT_TRUE(test::SameMat(frame.pixels, reference));
        EXPECT_TRUE(got == want) << got.n << " points against " << want.n;
    } else {
        EXPECT_LE(cv::norm(frame.pixels, reference, cv::NORM_L1) / reference.total() /
                      reference.channels(), 3.0);
        EXPECT_GE(Dice(got, want, reference.size()), 0.98);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DicomDecode,
    ::testing::Values(
        DecodeCase{"rgb_explicit_le.dcm", "Little Endian Explicit", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_implicit_le.dcm", "Little Endian Implicit", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_explicit_be.dcm", "Big Endian Explicit", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_deflated.dcm", "Deflated Explicit VR Little Endian", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_rle.dcm", "RLE Lossless", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_jpegls.dcm", "JPEG-LS Lossless", "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_jpeg_lossless.dcm", "JPEG Lossless, Non-hierarchical, 1st Order Prediction",
                   "RGB", 1, 1, "colour.png", Match::Exact},
        DecodeCase{"rgb_jpeg_extended.dcm", "JPEG Extended, Process 2+4", "YBR_FULL_422", 1, 1,
                   "colour.png", Match::Close},
        DecodeCase{"rgb_jpeg_baseline.dcm", "JPEG Baseline", "YBR_FULL_422", 1, 1, "colour.png", Match::Close},
        DecodeCase{"jpeg_baseline_img2dcm.dcm", "JPEG Baseline", "YBR_FULL_422", 1, 1, "colour.jpg", Match::Close},
        DecodeCase{"grey_mono2.dcm", "Little Endian Explicit", "MONOCHROME2", 1, 1, "grey.png", Match::Exact},
        DecodeCase{"grey_mono1.dcm", "Little Endian Explicit", "MONOCHROME1", 1, 1, "grey.png", Match::Exact},
        DecodeCase{"palette.dcm", "Little Endian Explicit", "PALETTE COLOR", 1, 1, "palette.png", Match::Exact},
        DecodeCase{"ybr_full.dcm", "Little Endian Explicit", "YBR_FULL", 1, 1, "colour.png", Match::Close},
        DecodeCase{"cine_3frames.dcm", "Little Endian Explicit", "RGB", 1, 3, "colour.png", Match::Exact},
        DecodeCase{"cine_3frames.dcm", "Little Endian Explicit", "RGB", 2, 3, "cine_2.png", Match::Exact,
                   {188, 139, 216, 124}},
        DecodeCase{"cine_3frames_rle.dcm", "RLE Lossless", "RGB", 3, 3, "cine_3.png", Match::Exact,
                   {153, 208, 216, 124}},
        DecodeCase{"explvr_bigend.dcm", "Big Endian Explicit", "RGB", 1, 1, "explvr_bigend.png", Match::Exact,
                   {10, 8, 60, 44}}));

// The 4:2:2 file is 556 columns wide (pairs of pixels share their chroma):
// against the example's first 556 columns.
TEST(DicomDecode, YbrFull422UncompressedIsTheExampleWithinRounding) {
    const DicomFrame frame = ReadDicomFile(DicomCase("ybr_full_422.dcm"));
    EXPECT_EQ(frame.info.photometric, "YBR_FULL_422");
    const cv::Mat colour = cv::imread(DicomCase("colour.png"), cv::IMREAD_UNCHANGED);
    const cv::Mat reference = colour(cv::Rect(0, 0, 556, colour.rows)).clone();
    ASSERT_EQ(frame.pixels.size(), reference.size());
    EXPECT_LE(cv::norm(frame.pixels, reference, cv::NORM_L1) / reference.total() / 3, 3.0);
    EXPECT_GE(Dice(Outline(frame.pixels, kExampleRoi), Outline(reference, kExampleRoi),
                   reference.size()),
              0.98);
}

struct RefusalCase {
    const char* file;
    int frame;
    const char* says;  // a part of the one line
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.file << " frame " << c.frame; }

class DicomRefusal : public ::testing::TestWithParam<RefusalCase> {};

// From a path and from bytes alike: a DicomError of one line saying why, and
// not a word from DCMTK on stdout or stderr.
TEST_P(DicomRefusal, IsOneLineSayingWhyAndNothingElse) {
    const RefusalCase& c = GetParam();
    const std::vector<unsigned char> bytes = FileBytes(DicomCase(c.file));
    for (const bool fromPath : {true, false}) {
        SCOPED_TRACE(fromPath ? "path" : "bytes");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::string message;
        try {
            if (fromPath)
                ReadDicomFile(DicomCase(c.file), {c.frame});
            else
                ReadDicomBytes(bytes.data(), bytes.size(), {c.frame});
        } catch (const DicomError& e) {
            message = e.what();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DicomRefusal,
    ::testing::Values(
        RefusalCase{"jpeg2000.dcm", 1, "transfer syntax JPEG 2000"},
        RefusalCase{"ct_16bit.dcm", 1, "16 bits stored in 16; only 8-bit pixels are read"},
        RefusalCase{"truncated.dcm", 1, "truncated or malformed DICOM file"},
        RefusalCase{"truncated_header.dcm", 1, "truncated or malformed DICOM file"},
        RefusalCase{"not_dicom.dcm", 1, "not a DICOM file"},
        RefusalCase{"huge.dcm", 1, "60000 x 60000 pixels, above the limit of 16777216"},
        RefusalCase{"no_pixel_data.dcm", 1, "no pixel data"},
        RefusalCase{"cine_3frames.dcm", 4, "frame 4 was asked for; the image has 3 frames"},
        RefusalCase{"cine_3frames_rle.dcm", 0, "frame 0 was asked for; the image has 3 frames"},
        RefusalCase{"grey_mono2.dcm", 2, "frame 2 was asked for; the image has 1 frame"}));

// Inputs that broke the reader once, refused like any damaged file.
TEST(DicomFuzzCases, AreRefusedWithOneLine) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LESION_DICOM_FUZZ_CASES_DIR)) {
        if (entry.path().extension() != ".dcm") continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const std::vector<unsigned char> bytes = FileBytes(path);
        for (const int frame : {1, 2}) {
            ::testing::internal::CaptureStderr();
            EXPECT_THROW(ReadDicomFile(path, {frame}), DicomError);
            EXPECT_THROW(ReadDicomBytes(bytes.data(), bytes.size(), {frame}), DicomError);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
    }
    EXPECT_GT(files, 0) << "no cases in " LESION_DICOM_FUZZ_CASES_DIR;
}

// The limit holds for the declared size, before anything is decoded: the
// example's 557 x 471 pass at exactly their count and fail one below.
TEST(DicomDecode, PixelLimitIsRowsTimesColumns) {
    const std::uint64_t pixels = 557 * 471;
    EXPECT_EQ(ReadDicomFile(DicomCase("rgb_rle.dcm"), {1, pixels}).pixels.total(), pixels);
    EXPECT_THROW(ReadDicomFile(DicomCase("rgb_rle.dcm"), {1, pixels - 1}), DicomError);
}

// The header alone: the size and frame count of a file, the huge one's
// claim included, and nothing for bytes that are not DICOM or end too soon.
TEST(DicomHeader, DeclaresSizeAndFramesWithoutDecoding) {
    struct Case {
        const char* file;
        std::optional<DicomHeader> header;
    };
    const Case cases[] = {
        {"rgb_jpeg_baseline.dcm", DicomHeader{471, 557, 1}},
        {"cine_3frames_rle.dcm", DicomHeader{471, 557, 3}},
        {"huge.dcm", DicomHeader{60000, 60000, 1}},
        {"truncated.dcm", DicomHeader{471, 557, 1}},
        {"truncated_header.dcm", std::nullopt},
        {"not_dicom.dcm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<unsigned char> bytes = FileBytes(DicomCase(c.file));
        const std::optional<DicomHeader> got = PeekDicomHeader(bytes.data(), bytes.size());
        ASSERT_EQ(got.has_value(), c.header.has_value());
        if (!got) continue;
        EXPECT_EQ(got->rows, c.header->rows);
        EXPECT_EQ(got->columns, c.header->columns);
        EXPECT_EQ(got->frames, c.header->frames);
    }
}

// Through the tools' one decoding step: a row of its table of formats, the
// frame asked for, the size refused from the header, the spacing by the
// rectangle.
TEST(DicomDecode, IsOneOfTheDecodingStepsFormats) {
    const std::vector<unsigned char> cine = FileBytes(DicomCase("cine_3frames_rle.dcm"));
    DecodeOptions second;
    second.frame = 2;
    const DecodedImage image = DecodeImage(cine.data(), cine.size(), second);
    ASSERT_NE(image.format, nullptr);
    EXPECT_STREQ(image.format->name, "DICOM");
    EXPECT_EQ(image.frame, 2);
    EXPECT_EQ(image.frames, 3);
    EXPECT_TRUE(test::SameMat(image.pixels, cv::imread(DicomCase("cine_2.png"), cv::IMREAD_UNCHANGED)));
    const PixelSpacingChoice spacing = SpacingOf(image, kExampleRoi);
    EXPECT_EQ(spacing.source, SpacingSource::kUltrasoundRegion);
    EXPECT_DOUBLE_EQ(spacing.mm->y, 0.25);
    EXPECT_EQ(SpacingOf(image, kExampleRoi, PixelSpacing{0.3, 0.3}).source, SpacingSource::kUser);

    const auto failure = [](const std::string& file, const DecodeOptions& options) {
        const std::vector<unsigned char> bytes = FileBytes(DicomCase(file));
        try {
            DecodeImage(bytes.data(), bytes.size(), options);
        } catch (const DecodeError& e) {
            return e.failure();
        }
        return DecodeFailure::kNoData;  // not refused
    };
    DecodeOptions fourth;
    fourth.frame = 4;
    EXPECT_EQ(failure("cine_3frames_rle.dcm", fourth), DecodeFailure::kNoSuchFrame);
    DecodeOptions limited;
    limited.maxPixels = 4096 * 4096;
    EXPECT_EQ(failure("huge.dcm", limited), DecodeFailure::kTooLarge);
    EXPECT_EQ(failure("truncated.dcm", {}), DecodeFailure::kUndecodable);
    EXPECT_EQ(failure("jpeg2000.dcm", {}), DecodeFailure::kUnsupportedPixels);
}

// JPEG frames split over several fragments with an empty basic offset
// table: every frame as DCMTK decodes it from the same frames with an offset
// table and one fragment each.
TEST(DicomDecode, FramesSplitOverFragmentsWithoutAnOffsetTableAreEachFound) {
    cv::Mat previous;
    for (int frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        const DicomFrame split = ReadDicomFile(DicomCase("jpeg_fragments_8frames.dcm"), {frame});
        const DicomFrame whole = ReadDicomFile(DicomCase("jpeg_offsets_8frames.dcm"), {frame});
        EXPECT_TRUE(test::SameMat(split.pixels, whole.pixels));
        EXPECT_FALSE(test::SameMat(split.pixels, previous));
        previous = split.pixels;
    }
}

// A TIFF header in the preamble (dual-format files) does not make the file
// a TIFF: "DICM" at offset 128 decides first, and the file's regions give
// its millimetres.
TEST(DicomDecode, DicmDecidesOverATiffHeaderInThePreamble) {
    const std::vector<unsigned char> bytes = FileBytes(DicomCase("tiff_preamble.dcm"));
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
    DecodeOptions first;
    first.frame = 1;
    const DecodedImage image = DecodeImage(bytes.data(), bytes.size(), first);
    ASSERT_NE(image.format, nullptr);
    EXPECT_STREQ(image.format->name, "DICOM");
    EXPECT_EQ(image.pixels.size(), cv::Size(557, 471));
    EXPECT_EQ(SpacingOf(image, kExampleRoi).source, SpacingSource::kUltrasoundRegion);
}

TEST(DicomDecode, LooksLikeDicomWantsDicmAtOffset128) {
    std::vector<unsigned char> bytes(132, 0);
    EXPECT_FALSE(LooksLikeDicom(bytes.data(), bytes.size()));
    bytes[128] = 'D', bytes[129] = 'I', bytes[130] = 'C', bytes[131] = 'M';
    EXPECT_TRUE(LooksLikeDicom(bytes.data(), bytes.size()));
    EXPECT_FALSE(LooksLikeDicom(bytes.data(), 131));
    EXPECT_FALSE(LooksLikeDicom(nullptr, 0));
}

}  // namespace
}  // namespace lesion::host

// The one decoding step of the tools: every format of its table round-trips,
// and each refusal carries its kind (the viewer's status rests on it).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "decode_image.hpp"
#include "support/test_support.hpp"

namespace {

using lesion::host::DecodeFailure;
using lesion::host::DecodeImage;

std::vector<unsigned char> Encode(const std::string& extension, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    if (!cv::imencode(extension, image, bytes)) ADD_FAILURE() << "cannot encode " << extension;
    return bytes;
}

DecodeFailure FailureOf(const std::vector<unsigned char>& bytes, std::size_t maxPixels = 0, int frame = 0) {
    lesion::host::DecodeOptions options;
    options.maxPixels = maxPixels;
    options.frame = frame;
    try {
        DecodeImage(bytes.data(), bytes.size(), options);
    } catch (const lesion::host::DecodeError& e) {
        return e.failure();
    }
    ADD_FAILURE() << "decoded";
    return DecodeFailure::kNoData;
}

// Every row but DICOM's (whose files DCMTK's tools write, dicom_image_test.cpp)
// recognises and decodes what OpenCV writes under each of the row's
// extensions, as one frame without calibration: an extension under the wrong
// row, a sniff or header reader that misses its format, or a row that claims
// frames or a calibration its decoder does not give, shows here.
TEST(DecodeImage, EveryFormatOfTheTableGivesThePixelsBack) {
    cv::Mat grey(31, 45, CV_8UC1);
    cv::randu(grey, 0, 256);
    for (const lesion::host::ImageFormat& format : lesion::host::ImageFormats()) {
        if (std::string(format.name) == "DICOM") continue;
        ASSERT_FALSE(format.extensions.empty()) << format.name;
        for (const std::string& extension : format.extensions) {
            SCOPED_TRACE(extension);
            const std::vector<unsigned char> bytes = Encode(extension, grey);
            const lesion::host::DecodedImage image = DecodeImage(bytes.data(), bytes.size());
            EXPECT_EQ(image.format, &format);
            // Frame 1, the default, is the one frame; frame 2 is none.
            lesion::host::DecodeOptions first;
            first.frame = 1;
            EXPECT_TRUE(lesion::test::SameMat(DecodeImage(bytes.data(), bytes.size(), first).pixels, image.pixels));
            EXPECT_EQ(FailureOf(bytes, 0, 2), DecodeFailure::kNoSuchFrame);
            EXPECT_FALSE(image.dicom.has_value());
            EXPECT_EQ(lesion::host::SpacingOf(image, {0, 0, 4, 4}).reason.value_or(""),
                      "the image format holds no calibration");
            ASSERT_EQ(image.pixels.size(), grey.size());
            // JPEG is lossy; the others give the same bytes.
            if (std::string(format.name) != "JPEG") {
                EXPECT_EQ(cv::countNonZero(image.pixels != grey), 0);
            }
        }
    }
    EXPECT_EQ(lesion::host::ImageFormatNames(), "DICOM, PNG, JPEG, BMP or TIFF");
}

TEST(DecodeImage, RefusalsSayWhy) {
    const cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(90));
    const std::vector<unsigned char> png = Encode(".png", grey);
    EXPECT_EQ(FailureOf({}), DecodeFailure::kNoData);
    EXPECT_EQ(FailureOf(Encode(".pgm", grey)), DecodeFailure::kUnknownFormat);
    EXPECT_EQ(FailureOf(png, 599), DecodeFailure::kTooLarge);
    EXPECT_EQ(FailureOf({png.begin(), png.begin() + png.size() / 2}), DecodeFailure::kTruncated);
    EXPECT_EQ(FailureOf(Encode(".png", cv::Mat(20, 30, CV_16UC1, cv::Scalar(900)))),
              DecodeFailure::kUnsupportedPixels);
    lesion::host::DecodeOptions exact;
    exact.maxPixels = 600;
    EXPECT_EQ(DecodeImage(png.data(), png.size(), exact).pixels.total(), 600u);
}

}  // namespace

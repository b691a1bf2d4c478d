// The one decoding step of the tools: every format of its table round-trips,
// and each refusal carries its kind (the viewer's status rests on it).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "decode_image.hpp"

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

TEST(DecodeImage, EveryFormatOfTheTableGivesThePixelsBack) {
    cv::Mat grey(31, 45, CV_8UC1);
    cv::randu(grey, 0, 256);
    const struct {
        const char* format;
        const char* extension;
    } cases[] = {{"PNG", ".png"}, {"BMP", ".bmp"}, {"TIFF", ".tiff"}, {"JPEG", ".jpg"}};
    // And DICOM, whose files DCMTK's tools write (dicom_image_test.cpp).
    ASSERT_EQ(lesion::host::ImageFormats().size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = Encode(c.extension, grey);
        const lesion::host::DecodedImage image = DecodeImage(bytes.data(), bytes.size());
        EXPECT_EQ(image.format, c.format);
        EXPECT_FALSE(image.dicom.has_value());
        ASSERT_EQ(image.pixels.size(), grey.size()) << c.format;
        // JPEG is lossy; the others give the same bytes.
        if (std::string(c.format) != "JPEG") {
            EXPECT_EQ(cv::countNonZero(image.pixels != grey), 0) << c.format;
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
    EXPECT_EQ(FailureOf(png, 0, 2), DecodeFailure::kNoSuchFrame);
    EXPECT_EQ(FailureOf({png.begin(), png.begin() + png.size() / 2}), DecodeFailure::kTruncated);
    EXPECT_EQ(FailureOf(Encode(".png", cv::Mat(20, 30, CV_16UC1, cv::Scalar(900)))),
              DecodeFailure::kUnsupportedPixels);
    lesion::host::DecodeOptions exact;
    exact.maxPixels = 600;
    EXPECT_EQ(DecodeImage(png.data(), png.size(), exact).pixels.total(), 600u);
}

}  // namespace

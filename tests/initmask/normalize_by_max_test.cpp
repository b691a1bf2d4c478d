/*
 * Checks that NormalizeByMax returns a float image equal to its input divided by the input's
 * largest value. A table of small byte rows fixes the exact quotients, and separate tests cover
 * float input, an untouched source matrix and an image whose maximum is zero.
 */
#include <cmath>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "initmask/initmask.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// Both vectors need the same length, since the test indexes expected by output column.
struct ScaleCase {
    const char* name;
    std::vector<unsigned char> in;
    std::vector<float> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class NormalizeByMaxScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NormalizeByMaxScale, DividesByTheMaximumOnly) {
    const ScaleCase& c = GetParam();
    // A vector becomes an N x 1 matrix, so the reshape turns it into the single row indexed below.
    const cv::Mat image = cv::Mat(c.in, true).reshape(1, 1);
    const cv::Mat out = NormalizeByMax(image);
    ASSERT_EQ(out.type(), CV_32FC1);
    ASSERT_EQ(out.size(), image.size());
    for (int i = 0; i < out.cols; ++i) EXPECT_EQ(out.at<float>(0, i), c.expected[i]) << "at " << i;
}

// MaxBelow255 tells the image's own maximum from the type's: 100 / 200 is 0.5, while 100 / 255
// would be about 0.39.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeByMaxScale,
    ::testing::Values(ScaleCase{"FullRange", {0, 51, 255}, {0.0f, 0.2f, 1.0f}},
                      ScaleCase{"MaxBelow255", {200, 100, 200}, {1.0f, 0.5f, 1.0f}},
                      // A min-max stretch would send 100 to 0.
                      ScaleCase{"NoMinimumSubtracted", {100, 150, 200}, {0.5f, 0.75f, 1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizeByMax, FloatInputIsScaledWithoutConversion) {
    const cv::Mat image = (cv::Mat_<float>(1, 3) << 0.25f, 0.125f, 0.0f);
    const cv::Mat out = NormalizeByMax(image);
    ASSERT_EQ(out.type(), CV_32FC1);
    EXPECT_EQ(out.at<float>(0, 0), 1.0f);
    EXPECT_EQ(out.at<float>(0, 1), 0.5f);
    EXPECT_EQ(out.at<float>(0, 2), 0.0f);
}

TEST(NormalizeByMax, LeavesTheCallersMatrixUnchanged) {
    cv::Mat image(4, 5, CV_8UC1);
    cv::randu(image, 0, 256);
    // A plain Mat copy would share the pixels and hide a write to them, hence the clone.
    const cv::Mat before = image.clone();
    NormalizeByMax(image);
    EXPECT_TRUE(test::SameMat(image, before));
    EXPECT_EQ(image.type(), CV_8UC1);
}

// The maximum is 0, so each pixel is 0 / 0; callers get NaN, not zeros or an exception.
TEST(NormalizeByMax, AllZeroImageGivesNaN) {
    const cv::Mat out = NormalizeByMax(cv::Mat::zeros(2, 3, CV_8UC1));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(out.at<float>(i / 3, i % 3)));
}

}  // namespace
}  // namespace lesion

#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

TEST(GaussianWindow, SizeSumAndSymmetry) {
    for (const auto& [sigma, size] : {std::pair{5.0, 21}, std::pair{7.0, 29}}) {
        SCOPED_TRACE(sigma);
        const cv::Mat k = GaussianWindow(sigma);
        ASSERT_EQ(k.type(), CV_64FC1);
        ASSERT_EQ(k.rows, size);
        ASSERT_EQ(k.cols, size);
        EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-14);
        cv::Mat flipped;
        for (const int code : {0, 1, -1}) {
            cv::flip(k, flipped, code);
            EXPECT_TRUE(test::SameMat(k, flipped)) << code;
        }
        EXPECT_TRUE(test::SameMat(k, cv::Mat(k.t())));
    }
    // A scale whose size does not fit an int is refused, not converted.
    EXPECT_THROW(GaussianWindow(2.0e9), cv::Exception);
    EXPECT_THROW(GaussianWindow(std::numeric_limits<double>::quiet_NaN()), cv::Exception);
}

// The window's fall-off is that of a Gaussian of the given sigma (not
// OpenCV's default for the size): along the middle row and the diagonal,
// k(c, c + d) / k(c, c) = exp(-d^2 / (2 sigma^2)) per axis.
TEST(GaussianWindow, FallsOffWithTheGivenSigma) {
    for (const double sigma : {5.0, 7.0}) {
        SCOPED_TRACE(sigma);
        const cv::Mat k = GaussianWindow(sigma);
        const int c = k.rows / 2;
        const double peak = k.at<double>(c, c);
        for (const int d : {1, 3, c}) {
            const double fall = std::exp(-double(d) * d / (2.0 * sigma * sigma));
            EXPECT_NEAR(k.at<double>(c, c + d) / peak, fall, 1e-12) << d;
            EXPECT_NEAR(k.at<double>(c + d, c + d) / peak, fall * fall, 1e-12) << d;
        }
    }
}

// The terms come from the image as given, converted without scaling.
TEST(MakeRsfFixedTerms, WindowSumsOfTheImage) {
    cv::Mat grey(14, 17, CV_8UC1);
    cv::RNG(3).fill(grey, cv::RNG::UNIFORM, 0, 256);
    const RsfFixedTerms fixed = MakeRsfFixedTerms(grey, 7.0);
    cv::Mat image;
    grey.convertTo(image, CV_64F);
    EXPECT_TRUE(test::SameMat(fixed.image, image));
    EXPECT_TRUE(test::SameMat(fixed.window, GaussianWindow(7.0)));
    EXPECT_TRUE(test::SameMat(fixed.windowedImage, Conv2Same(image, fixed.window)));
    EXPECT_TRUE(
        test::SameMat(fixed.windowMass, Conv2Same(cv::Mat::ones(14, 17, CV_64F), fixed.window)));
}

}  // namespace
}  // namespace lesion

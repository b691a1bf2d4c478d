#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "levelset/reference_forms.hpp"

namespace lesion {
namespace {

// A small evolution setting: a textured image, its window sums, and a
// level-set function with a dark-side blob.
struct LocalFitsFixture : ::testing::Test {
    cv::Mat image = cv::Mat(30, 34, CV_64FC1);
    RsfFixedTerms fixed;
    cv::Mat heaviside;

    void SetUp() override {
        for (int i = 0; i < image.rows; ++i)
            for (int j = 0; j < image.cols; ++j)
                image.at<double>(i, j) = (i * 37 + j * 11) % 256;
        fixed = MakeRsfFixedTerms(image, 5.0);
        cv::Mat phi(image.size(), CV_64FC1, cv::Scalar(2.0));
        phi(cv::Rect(8, 6, 14, 12)).setTo(-2.0);
        heaviside = reference::SmoothedHeaviside(phi, 1.0);
    }
};

TEST_F(LocalFitsFixture, ConstantHeavisideGivesTheWindowedMeanOnBothSides) {
    const cv::Mat constantH(image.size(), CV_64FC1, cv::Scalar(0.3));
    const auto [f1, f2] = reference::LocalFits(fixed, constantH);
    const cv::Mat mean = fixed.windowedImage / fixed.windowMass;
    EXPECT_LE(cv::norm(f1, mean, cv::NORM_INF), 1e-9);
    EXPECT_LE(cv::norm(f2, mean, cv::NORM_INF), 1e-9);

    const cv::Mat e = reference::DataForce(fixed, f1, f2, 1.3, 1.3);
    // Terms of size ~255^2 cancel; relative to them the rest is rounding.
    EXPECT_LE(cv::norm(e, cv::NORM_INF), 1e-7);
}

TEST_F(LocalFitsFixture, ConstantImageGivesZeroForceWhateverTheWeights) {
    RsfFixedTerms flat =
        MakeRsfFixedTerms(cv::Mat(image.size(), CV_64FC1, cv::Scalar(90.0)), 5.0);
    const auto [f1, f2] = reference::LocalFits(flat, heaviside);
    EXPECT_LE(cv::norm(f1 - 90.0, cv::NORM_INF), 1e-9);
    EXPECT_LE(cv::norm(f2 - 90.0, cv::NORM_INF), 1e-9);
    for (const double lambda2 : {1.0, 1.2, 1.4, 1.6}) {
        SCOPED_TRACE(lambda2);
        const cv::Mat e = reference::DataForce(flat, f1, f2, 1.0, lambda2);
        EXPECT_LE(cv::norm(e, cv::NORM_INF), 1e-6);
    }
}

// The force against the definition it expands: e(x) = sum over y of
// K(y - x) (l1 (I(x) - f1(y))^2 - l2 (I(x) - f2(y))^2), sums stopping at the border.
TEST_F(LocalFitsFixture, ForceMatchesTheDirectWindowSum) {
    const auto [f1, f2] = reference::LocalFits(fixed, heaviside);
    const double l1 = 1.0, l2 = 1.6;
    const cv::Mat e = reference::DataForce(fixed, f1, f2, l1, l2);
    const int r = fixed.window.rows / 2;
    for (const cv::Point x : {cv::Point(0, 0), cv::Point(15, 12), cv::Point(33, 5),
                              cv::Point(9, 29)}) {
        double direct = 0.0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const cv::Point y(x.x + dx, x.y + dy);
                if (y.x < 0 || y.y < 0 || y.x >= image.cols || y.y >= image.rows) continue;
                const double weight = fixed.window.at<double>(dy + r, dx + r);
                const double d1 = image.at<double>(x) - f1.at<double>(y);
                const double d2 = image.at<double>(x) - f2.at<double>(y);
                direct += weight * (l1 * d1 * d1 - l2 * d2 * d2);
            }
        EXPECT_NEAR(e.at<double>(x), direct, 1e-7 * (1.0 + std::abs(direct))) << x;
    }
}

// Bit-exact against the expansion rounded one operation at a time, left to
// right: "scale then add" fused into one multiply-add (as OpenCV
// does on some processors) changes the last bits.
TEST_F(LocalFitsFixture, ForceRoundsEveryOperationOnItsOwn) {
    const auto [f1, f2] = reference::LocalFits(fixed, heaviside);
    const double l1 = 0.9, l2 = 1.4;
    cv::Mat s1(image.size(), CV_64FC1), s2(image.size(), CV_64FC1);
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j) {
            const volatile double a = l1 * f1.at<double>(i, j);
            const volatile double b = l2 * f2.at<double>(i, j);
            const volatile double aa = a * f1.at<double>(i, j);
            const volatile double bb = b * f2.at<double>(i, j);
            s1.at<double>(i, j) = a - b;
            s2.at<double>(i, j) = aa - bb;
        }
    const cv::Mat c1 = Conv2Same(s1, fixed.window), c2 = Conv2Same(s2, fixed.window);
    const cv::Mat e = reference::DataForce(fixed, f1, f2, l1, l2);
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j) {
            const double x = image.at<double>(i, j);
            const volatile double t = 2.0 * (x * c1.at<double>(i, j));
            const volatile double m = (l1 - l2) * fixed.windowMass.at<double>(i, j);
            const volatile double mx = m * x;
            const volatile double mxx = mx * x;
            const volatile double sum = mxx + c2.at<double>(i, j);
            ASSERT_EQ(e.at<double>(i, j), sum - t) << i << "," << j;
        }
}

}  // namespace
}  // namespace lesion

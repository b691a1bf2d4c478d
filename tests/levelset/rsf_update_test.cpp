#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

TEST(SmoothedHeavisideAndDirac, ValuesAtZeroAndOne) {
    const cv::Mat phi = (cv::Mat_<double>(1, 5) << 0.0, 1.0, -1.0, 2.0, -2.0);
    const cv::Mat h = SmoothedHeaviside(phi, 1.0);
    const cv::Mat d = SmoothedDirac(phi, 1.0);

    EXPECT_EQ(h.at<double>(0), 0.5);
    EXPECT_EQ(d.at<double>(0), 1.0 / 3.14159265);
    // 2 / 3.14159265 is a little above 2 / pi, so H(+-1) misses 0.75 / 0.25.
    EXPECT_NEAR(h.at<double>(1) - 0.75, 2.9e-10, 0.1e-10);
    EXPECT_NEAR(0.25 - h.at<double>(2), 2.9e-10, 0.1e-10);
    EXPECT_NEAR(h.at<double>(3) + h.at<double>(4), 1.0, 1e-15);
    EXPECT_NEAR(h.at<double>(3), 0.85, 0.01);
    EXPECT_NEAR(d.at<double>(3), d.at<double>(0) / 5.0, 1e-17);
    EXPECT_EQ(d.at<double>(3), d.at<double>(4));
}

// Bit-exact against one rounding per step: a fused 0.5 * (1 + c * a), as
// the image library evaluates it on some processors, changes the last bits.
TEST(SmoothedHeavisideAndDirac, RoundEveryStepOnItsOwn) {
    cv::Mat phi(9, 31, CV_64FC1);
    cv::RNG(5).fill(phi, cv::RNG::UNIFORM, -4.0, 4.0);
    const double epsilon = 1.5;
    const cv::Mat h = SmoothedHeaviside(phi, epsilon);
    const cv::Mat d = SmoothedDirac(phi, epsilon);
    for (int i = 0; i < phi.rows; ++i)
        for (int j = 0; j < phi.cols; ++j) {
            const double p = phi.at<double>(i, j);
            const volatile double scaled = p * (1.0 / epsilon);
            const volatile double times = 0.6366197730950255 * std::atan(scaled);
            const volatile double shifted = times + 1.0;
            ASSERT_EQ(h.at<double>(i, j), 0.5 * shifted) << i << "," << j;
            const volatile double square = p * p;
            const volatile double denominator = square + epsilon * epsilon;
            ASSERT_EQ(d.at<double>(i, j), (epsilon / 3.14159265) / denominator);
        }
}

struct RsfUpdateInputs {
    cv::Mat image, window, windowedImage, windowMass;
    explicit RsfUpdateInputs(const cv::Mat& evolutionImage) : image(evolutionImage) {
        window = GaussianWindow(5.0);
        windowedImage = Conv2Same(image, window);
        windowMass = Conv2Same(cv::Mat::ones(image.size(), CV_64F), window);
    }
    cv::Mat Step(cv::Mat& phi, double lambda2 = 1.4) const {
        return RsfUpdate(phi, image, window, windowedImage, windowMass, 170.0, 0.1, 1.0,
                         1.0, lambda2, 1.0);
    }
};

TEST(RsfUpdate, ConstantLevelSetOverConstantImageStaysPut) {
    const RsfUpdateInputs in(cv::Mat(12, 15, CV_64FC1, cv::Scalar(77.0)));
    for (const double value : {2.0, -2.0}) {
        cv::Mat phi(12, 15, CV_64FC1, cv::Scalar(value));
        in.Step(phi);
        EXPECT_LE(cv::norm(phi - value, cv::NORM_INF), 1e-12) << value;
    }
}

TEST(RsfUpdate, UpdatesInPlaceAndReturnsTheSamePixels) {
    cv::Mat image(20, 24, CV_64FC1, cv::Scalar(30.0));
    image(cv::Rect(6, 5, 10, 9)).setTo(200.0);
    const RsfUpdateInputs in(image);
    cv::Mat phi(20, 24, CV_64FC1, cv::Scalar(2.0));
    phi(cv::Rect(7, 6, 8, 7)).setTo(-2.0);
    const cv::Mat alias = phi;  // another header on the caller's pixels
    const double* pixels = phi.ptr<double>();

    const cv::Mat returned = in.Step(phi);
    EXPECT_EQ(phi.ptr<double>(), pixels);
    EXPECT_EQ(returned.ptr<double>(), pixels);
    EXPECT_EQ(alias.ptr<double>(), pixels);

    // The step did move the level set.
    cv::Mat start(20, 24, CV_64FC1, cv::Scalar(2.0));
    start(cv::Rect(7, 6, 8, 7)).setTo(-2.0);
    EXPECT_GT(cv::norm(phi, start, cv::NORM_INF), 1e-3);
    EXPECT_TRUE(cv::checkRange(phi));
}

TEST(RsfUpdate, FollowsTheStepFormula) {
    // phi_new = phi_b + dt (nu delta kappa + mu (lap - kappa) - delta e), where
    // phi_b is phi after the boundary condition; rebuilt here term by term.
    cv::Mat image(16, 18, CV_64FC1);
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j) image.at<double>(i, j) = (i * 13 + j * 29) % 200;
    const RsfUpdateInputs in(image);
    cv::Mat phi(16, 18, CV_64FC1);
    for (int i = 0; i < phi.rows; ++i)
        for (int j = 0; j < phi.cols; ++j)
            phi.at<double>(i, j) = std::hypot(i - 8.0, j - 9.0) - 4.0;

    cv::Mat bounded = phi.clone();
    ApplyNeumannBoundary(bounded);
    const cv::Mat kappa = Curvature(bounded);
    const cv::Mat delta = SmoothedDirac(bounded, 1.0);
    const auto fits = LocalFits(in.window, in.image, in.windowedImage, in.windowMass,
                                SmoothedHeaviside(bounded, 1.0));
    const cv::Mat e = DataForce(in.image, in.window, in.windowMass, fits.first,
                                fits.second, 1.0, 1.6);
    cv::Mat lap(bounded.size(), CV_64FC1);
    for (int i = 0; i < lap.rows; ++i)
        for (int j = 0; j < lap.cols; ++j) {
            auto f = [&](int y, int x) {  // reflect-101 neighbours
                y = y < 0 ? 1 : (y >= lap.rows ? lap.rows - 2 : y);
                x = x < 0 ? 1 : (x >= lap.cols ? lap.cols - 2 : x);
                return bounded.at<double>(y, x);
            };
            lap.at<double>(i, j) = f(i - 1, j) + f(i + 1, j) + f(i, j - 1) + f(i, j + 1) -
                                   4.0 * f(i, j);
        }
    const cv::Mat expected =
        bounded + 0.1 * (170.0 * delta.mul(kappa) + (lap - kappa) - delta.mul(e));

    in.Step(phi, 1.6);
    EXPECT_LE(cv::norm(phi, expected, cv::NORM_INF), 1e-9);
}

}  // namespace
}  // namespace lesion

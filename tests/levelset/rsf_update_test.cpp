/*
 * Checks the smoothed Heaviside and Dirac functions and then the whole evolution step built on
 * them. The first tests compare single values and exact bits against scalar arithmetic written out
 * here. The RsfUpdate tests go through Step, which changes phi in place, and look at a state that
 * should not move, at the storage being kept, and at the full formula rebuilt from the reference
 * forms.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "levelset/reference_forms.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

TEST(SmoothedHeavisideAndDirac, ValuesAtZeroAndOne) {
    const cv::Mat phi = (cv::Mat_<double>(1, 5) << 0.0, 1.0, -1.0, 2.0, -2.0);
    const cv::Mat h = reference::SmoothedHeaviside(phi, 1.0);
    const cv::Mat d = reference::SmoothedDirac(phi, 1.0);

    // The arctangent of 0 is 0, which leaves 0.5 * (1 + 0), so exact equality can be asked for.
    EXPECT_EQ(h.at<double>(0), 0.5);
    EXPECT_EQ(d.at<double>(0), 1.0 / 3.14159265);
    // 2 / 3.14159265 is a little above 2 / pi, so H(+-1) misses 0.75 / 0.25.
    EXPECT_NEAR(h.at<double>(1) - 0.75, 2.9e-10, 0.1e-10);
    EXPECT_NEAR(0.25 - h.at<double>(2), 2.9e-10, 0.1e-10);
    EXPECT_NEAR(h.at<double>(3) + h.at<double>(4), 1.0, 1e-15);
    // 0.5 + atan(2) / pi is about 0.852.
    EXPECT_NEAR(h.at<double>(3), 0.85, 0.01);
    // 1 / (2 * 2 + 1) is a fifth of the peak. Doubles near 0.064 lie about 1.4e-17 apart, so this
    // tolerance admits only the same value.
    EXPECT_NEAR(d.at<double>(3), d.at<double>(0) / 5.0, 1e-17);
    EXPECT_EQ(d.at<double>(3), d.at<double>(4));
}

// Bit-exact against one rounding per step: a fused 0.5 * (1 + c * a), as
// OpenCV evaluates it on some processors, changes the last bits.
// (H on every SIMD path, with a last part of a vector on each.)
TEST(SmoothedHeavisideAndDirac, RoundEveryStepOnItsOwn) {
    // 31 columns leave 1, 3 or 7 elements over for vectors of 2, 4 or 8 doubles.
    cv::Mat phi(9, 31, CV_64FC1);
    cv::RNG(5).fill(phi, cv::RNG::UNIFORM, -4.0, 4.0);
    // 1 / 1.5 is not exact in binary, so multiplying by the rounded reciprocal can differ from
    // dividing by epsilon; an epsilon of 1 would hide that.
    const double epsilon = 1.5;
    const cv::Mat d = reference::SmoothedDirac(phi, epsilon);
    for (const SimdPath path : test::AvailableSimdPaths()) {
        SCOPED_TRACE(test::SimdPathName(path));
        const cv::Mat h = reference::SmoothedHeaviside(phi, epsilon, path);
        for (int i = 0; i < phi.rows; ++i)
            for (int j = 0; j < phi.cols; ++j) {
                const double p = phi.at<double>(i, j);
                // Each volatile store forces the intermediate to be rounded to a double, so the
                // compiler cannot fuse a product with the addition that follows.
                const volatile double scaled = p * (1.0 / epsilon);
                const volatile double times = 0.6366197730950255 * CorrectlyRoundedAtan(scaled);
                const volatile double shifted = times + 1.0;
                ASSERT_EQ(h.at<double>(i, j), 0.5 * shifted) << i << "," << j;
                const volatile double square = p * p;
                const volatile double denominator = square + epsilon * epsilon;
                ASSERT_EQ(d.at<double>(i, j), (epsilon / 3.14159265) / denominator);
            }
    }
}

// One step with the window of scale 5 and the given negative-side weight.
void Step(cv::Mat& phi, RsfFixedTerms& fixed, double lambda2 = 1.4) {
    reference::RsfUpdate(phi, fixed, reference::TestParameters(lambda2));
}

TEST(RsfUpdate, ConstantLevelSetOverConstantImageStaysPut) {
    RsfFixedTerms fixed =
        MakeRsfFixedTerms(cv::Mat(12, 15, CV_64FC1, cv::Scalar(77.0)), 5.0);
    // Flat inputs have no slope for the curvature or Laplacian to act on, and a flat image gives
    // the two sides nothing to tell apart. Both signs are tried because the two sides carry
    // different weights.
    for (const double value : {2.0, -2.0}) {
        cv::Mat phi(12, 15, CV_64FC1, cv::Scalar(value));
        Step(phi, fixed);
        EXPECT_LE(cv::norm(phi - value, cv::NORM_INF), 1e-12) << value;
    }
}

TEST(RsfUpdate, UpdatesThePixelsItIsGiven) {
    cv::Mat image(20, 24, CV_64FC1, cv::Scalar(30.0));
    image(cv::Rect(6, 5, 10, 9)).setTo(200.0);
    RsfFixedTerms fixed = MakeRsfFixedTerms(image, 5.0);
    cv::Mat phi(20, 24, CV_64FC1, cv::Scalar(2.0));
    // The negative region sits one pixel inside the bright rectangle on every side, so the contour
    // starts close to the edge but not on it.
    phi(cv::Rect(7, 6, 8, 7)).setTo(-2.0);
    // Taken before the step: an unchanged address afterwards shows that phi was written in place
    // and not reallocated.
    const double* pixels = phi.ptr<double>();

    Step(phi, fixed);
    EXPECT_EQ(phi.ptr<double>(), pixels);

    // The step did move the level set.
    cv::Mat start(20, 24, CV_64FC1, cv::Scalar(2.0));
    start(cv::Rect(7, 6, 8, 7)).setTo(-2.0);
    EXPECT_GT(cv::norm(phi, start, cv::NORM_INF), 1e-3);
    // Fails if the step left a NaN or an infinity anywhere.
    EXPECT_TRUE(cv::checkRange(phi));
}

TEST(RsfUpdate, FollowsTheStepFormula) {
    // phi_new = phi_b + dt (nu delta kappa + mu (lap - kappa) - delta e), where
    // phi_b is phi after the boundary condition; rebuilt here term by term.
    cv::Mat image(16, 18, CV_64FC1);
    // A repeatable pattern of whole greys from 0 to 199 without mirror symmetry; pixel (2, 7) is
    // (26 + 203) % 200 = 29.
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j) image.at<double>(i, j) = (i * 13 + j * 29) % 200;
    RsfFixedTerms fixed = MakeRsfFixedTerms(image, 5.0);
    cv::Mat phi(16, 18, CV_64FC1);
    for (int i = 0; i < phi.rows; ++i)
        for (int j = 0; j < phi.cols; ++j)
            phi.at<double>(i, j) = std::hypot(i - 8.0, j - 9.0) - 4.0;

    // The boundary condition goes on a copy because Step must still receive the raw phi. Every
    // term below is taken from the bounded copy, as the formula starts from phi_b.
    cv::Mat bounded = phi.clone();
    ApplyNeumannBoundary(bounded);
    const cv::Mat kappa = reference::Curvature(bounded);
    const cv::Mat delta = reference::SmoothedDirac(bounded, 1.0);
    const auto fits = reference::LocalFits(fixed, reference::SmoothedHeaviside(bounded, 1.0));
    // The weight 1.6 must match the one given to Step below. Being other than the default 1.4, it
    // also shows that the argument reaches the force.
    const cv::Mat e = reference::DataForce(fixed, fits.first, fits.second, 1.0, 1.6);
    cv::Mat lap(bounded.size(), CV_64FC1);
    for (int i = 0; i < lap.rows; ++i)
        for (int j = 0; j < lap.cols; ++j) {
            auto f = [&](int y, int x) {  // reflect-101 neighbours
                // With 16 rows, -1 becomes 1 and 16 becomes 14. Writing the mirror out here keeps
                // this Laplacian independent of the library's row function.
                y = y < 0 ? 1 : (y >= lap.rows ? lap.rows - 2 : y);
                x = x < 0 ? 1 : (x >= lap.cols ? lap.cols - 2 : x);
                return bounded.at<double>(y, x);
            };
            lap.at<double>(i, j) = f(i - 1, j) + f(i + 1, j) + f(i, j - 1) + f(i, j + 1) -
                                   4.0 * f(i, j);
        }
    // The factors 0.1, 170 and an unwritten 1 for mu have to equal the dt, nu and mu that
    // TestParameters supplies; changing those there means changing them here.
    const cv::Mat expected =
        bounded + 0.1 * (170.0 * delta.mul(kappa) + (lap - kappa) - delta.mul(e));

    Step(phi, fixed, 1.6);
    // A tolerance instead of equal bits, as the terms may be combined and rounded in another order
    // here.
    EXPECT_LE(cv::norm(phi, expected, cv::NORM_INF), 1e-9);
}

}  // namespace
}  // namespace lesion

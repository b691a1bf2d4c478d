/*
 * Checks GaussianPriorMap, a float map of a 2-D Gaussian density around a given pixel, in two
 * ways. A parameterised suite rebuilds the map through OpenCV matrix operations and compares the
 * two over several sizes, centres and spans. The remaining tests check chosen pixels against a
 * double-precision closed form, their mirror pixels and known falloff ratios, which would expose
 * an error shared by the matrix and scalar forms.
 */
#include <cmath>
#include <string>

#include <ostream>

#include <gtest/gtest.h>

#include "initmask/initmask.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// The density evaluated pixel by pixel with 2x1 matrices: subtraction, the
// transposed product with the inverse covariance and Mat::dot. The operation
// under test computes the same with scalars and must agree bit for bit.
cv::Mat MatrixPriorMap(cv::Size size, cv::Point centre, int spanX, int spanY) {
    // A span is two standard deviations, so 70 gives 35 and 52 gives 26. Neither span may be 0, or
    // the covariance below has no inverse.
    const float sx = static_cast<float>(spanX) * 0.5f;
    const float sy = static_cast<float>(spanY) * 0.5f;
    cv::Mat sigma = cv::Mat::zeros(2, 2, CV_32F);
    sigma.at<float>(0, 0) = sx * sx;
    sigma.at<float>(1, 1) = sy * sy;
    cv::Mat inverse;
    cv::invert(sigma, inverse, cv::DECOMP_LU);
    const cv::Mat mu = (cv::Mat_<float>(2, 1) << static_cast<float>(centre.x),
                        static_cast<float>(centre.y));
    // For spans 70 and 52 the determinant is 1225 * 676 = 828100, its root 910 and n about 5717.7.
    // The root is taken in float and the product in double; changing either precision can alter
    // the last bits.
    const double n = 6.2831853 * static_cast<double>(std::sqrt(static_cast<float>(cv::determinant(sigma))));

    cv::Mat map(size, CV_32FC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const cv::Mat p = (cv::Mat_<float>(2, 1) << static_cast<float>(x), static_cast<float>(y));
            cv::Mat d;
            cv::subtract(p, mu, d);
            const cv::Mat dt = d.t();
            const cv::Mat t = dt * inverse;
            // Both operands are 1x2, so dot yields the quadratic form, narrowed to float before
            // the exponential.
            const float q = static_cast<float>(t.dot(dt));
            const float e = CorrectlyRoundedExpf(-q * 0.5f);
            map.at<float>(y, x) = static_cast<float>(static_cast<double>(e) / n);
        }
    }
    return map;
}

struct PriorCase {
    cv::Size size;
    cv::Point centre;
    int spanX;
    int spanY;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PriorCase& c, std::ostream* os) { *os << c.size; }

class GaussianPriorMapMatchesMatrixForm : public ::testing::TestWithParam<PriorCase> {};

TEST_P(GaussianPriorMapMatchesMatrixForm, BitForBit) {
    const PriorCase& c = GetParam();
    const cv::Mat map = GaussianPriorMap(c.size, c.centre, c.spanX, c.spanY);
    EXPECT_TRUE(test::SameMat(map, MatrixPriorMap(c.size, c.centre, c.spanX, c.spanY)));
}

// Besides ordinary sizes, these cover a centre near a corner ({3, 15} in 33x17), images one pixel
// high or wide, and odd spans, whose halves are not whole.
INSTANTIATE_TEST_SUITE_P(Sizes, GaussianPriorMapMatchesMatrixForm,
                         ::testing::Values(PriorCase{{102, 80}, {51, 40}, 70, 52},
                                           PriorCase{{139, 100}, {69, 50}, 93, 63},
                                           PriorCase{{75, 120}, {37, 60}, 53, 74},
                                           PriorCase{{60, 50}, {30, 25}, 44, 35},
                                           PriorCase{{33, 17}, {3, 15}, 7, 9},
                                           PriorCase{{7, 1}, {3, 0}, 11, 7},
                                           PriorCase{{1, 9}, {0, 4}, 7, 13}),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores; the first case becomes 102x80_70_52. The centre is
                             // left out, so cases differing only there would clash.
                             const PriorCase& c = info.param;
                             return std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "_" +
                                    std::to_string(c.spanX) + "_" + std::to_string(c.spanY);
                         });

// Takes standard deviations, not spans, so callers pass half of each span.
double ClosedForm(int x, int y, cv::Point c, double sx, double sy) {
    const double dx = x - c.x;
    const double dy = y - c.y;
    return std::exp(-0.5 * (dx * dx / (sx * sx) + dy * dy / (sy * sy))) / (6.2831853 * sx * sy);
}

TEST(GaussianPriorMap, PeakAndCornersOfTheWorkingSizePrior) {
    const cv::Point centre(51, 40);
    const cv::Mat map = GaussianPriorMap(cv::Size(102, 80), centre, 70, 52);
    ASSERT_EQ(map.type(), CV_32FC1);
    ASSERT_EQ(map.size(), cv::Size(102, 80));

    double maxValue = 0.0;
    cv::Point maxAt;
    cv::minMaxLoc(map, nullptr, &maxValue, nullptr, &maxAt);
    EXPECT_EQ(maxAt, centre);
    EXPECT_NEAR(maxValue, 1.0 / (6.2831853 * 35.0 * 26.0), 1e-10);
    EXPECT_NEAR(maxValue, 1.75e-4, 0.005e-4);

    const float topLeft = map.at<float>(0, 0);
    const float bottomRight = map.at<float>(79, 101);
    // Here dx = -51 and dy = -40, so the exponent is about -2.245 and the density 0.106 * 1.749e-4
    // = 1.85e-5.
    EXPECT_NEAR(topLeft, ClosedForm(0, 0, centre, 35, 26), 1e-11);
    EXPECT_NEAR(bottomRight, ClosedForm(101, 79, centre, 35, 26), 1e-11);
    EXPECT_NEAR(topLeft, 1.85e-5, 0.005e-5);
    EXPECT_NEAR(bottomRight, 2.05e-5, 0.005e-5);
}

TEST(GaussianPriorMap, MirrorsAboutTheCentrePixelNotTheImageMiddle) {
    const cv::Mat map = GaussianPriorMap(cv::Size(102, 80), {51, 40}, 70, 52);
    // Squaring drops the offset's sign, so exact equality holds. k stops at 50 because 51 + 50 is
    // the last column; column 0 has no partner.
    for (int k = 1; k <= 50; ++k) EXPECT_EQ(map.at<float>(40, 51 - k), map.at<float>(40, 51 + k)) << k;
    for (int k = 1; k <= 39; ++k) EXPECT_EQ(map.at<float>(40 - k, 51), map.at<float>(40 + k, 51)) << k;
    // Column 0 and row 0 lie one pixel farther out than the last ones.
    EXPECT_LT(map.at<float>(40, 0), map.at<float>(40, 101));
    EXPECT_LT(map.at<float>(0, 51), map.at<float>(79, 51));
}

TEST(GaussianPriorMap, FallsByStandardDeviations) {
    const cv::Point c(100, 100);
    const cv::Mat map = GaussianPriorMap(cv::Size(201, 201), c, 70, 52);
    const double peak = map.at<float>(c);
    struct Offset {
        cv::Point at;
        double ratio;
    };
    // Dividing by the peak cancels the normalising factor: 35 pixels along x are one deviation,
    // exp(-0.5), and 70 are two, exp(-2).
    const Offset offsets[] = {
        {{c.x + 35, c.y}, std::exp(-0.5)}, {{c.x, c.y - 26}, std::exp(-0.5)},
        {{c.x + 70, c.y}, std::exp(-2.0)}, {{c.x - 70, c.y}, std::exp(-2.0)},
        {{c.x, c.y + 52}, std::exp(-2.0)}, {{c.x, c.y - 52}, std::exp(-2.0)},
    };
    for (const Offset& o : offsets)
        EXPECT_NEAR(map.at<float>(o.at) / peak, o.ratio, 1e-6) << o.at;
}

}  // namespace
}  // namespace lesion

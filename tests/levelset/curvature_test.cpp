#include <cmath>
#include <cstring>
#include <string>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "levelset/reference_forms.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

cv::Mat FromFunction(int rows, int cols, double (*f)(int, int)) {
    cv::Mat image(rows, cols, CV_64FC1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image.at<double>(i, j) = f(i, j);
    return image;
}

bool AllEqual(const cv::Mat& image, double value) {
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j)
            if (!(image.at<double>(i, j) == value)) return false;
    return true;
}

// The reference derivatives and division that the curvature is checked
// against bit for bit, then the curvature itself.
TEST(ReferenceGradients, RampAlongX) {
    const cv::Mat ramp = FromFunction(4, 6, [](int, int j) { return double(j); });
    EXPECT_TRUE(AllEqual(reference::GradientX(ramp), 1.0));
    EXPECT_TRUE(AllEqual(reference::GradientY(ramp), 0.0));
    // The transposed ramp runs along y.
    const cv::Mat rampY = ramp.t();
    EXPECT_TRUE(AllEqual(reference::GradientY(rampY), 1.0));
    EXPECT_TRUE(AllEqual(reference::GradientX(rampY), 0.0));
}

TEST(ReferenceGradients, SquareHasOneSidedEdges) {
    const int C = 7;
    const cv::Mat square = FromFunction(3, C, [](int, int j) { return double(j * j); });
    const cv::Mat gx = reference::GradientX(square);
    const cv::Mat gy = reference::GradientY(square.t());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gx.at<double>(i, 0), 1.0);
        EXPECT_EQ(gx.at<double>(i, C - 1), 2.0 * C - 3.0);
        EXPECT_EQ(gy.at<double>(0, i), 1.0);
        EXPECT_EQ(gy.at<double>(C - 1, i), 2.0 * C - 3.0);
        for (int j = 1; j < C - 1; ++j) {
            EXPECT_EQ(gx.at<double>(i, j), 2.0 * j);
            EXPECT_EQ(gy.at<double>(j, i), 2.0 * j);
        }
    }
}

TEST(ReferenceGradients, TwoColumnsTakeTheForwardAndBackwardDifference) {
    const cv::Mat image = (cv::Mat_<double>(3, 2) << 1.0, 4.0, 2.0, 7.0, 0.0, -1.0);
    const cv::Mat gx = reference::GradientX(image);
    for (int i = 0; i < 3; ++i) {
        const double d = image.at<double>(i, 1) - image.at<double>(i, 0);
        EXPECT_EQ(gx.at<double>(i, 0), d);
        EXPECT_EQ(gx.at<double>(i, 1), d);
    }
}

TEST(ReferenceMyDivide, ElementTable) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {6.0, 3.0, 2.0},  {0.0, 0.0, 0.0},  {5.0, 0.0, 0.0},    {0.0, 5.0, 0.0},
        {kNaN, 2.0, kNaN}, {2.0, kNaN, kNaN}, {5.0, -0.0, 0.0}, {-0.0, 5.0, 0.0},
        {-6.0, 4.0, -1.5},
    };
    const int n = static_cast<int>(std::size(cases));
    cv::Mat a(1, n, CV_64FC1), b(1, n, CV_64FC1);
    for (int k = 0; k < n; ++k) {
        a.at<double>(k) = cases[k].a;
        b.at<double>(k) = cases[k].b;
    }
    const cv::Mat q = reference::MyDivide(a, b);
    ASSERT_EQ(q.size(), a.size());
    ASSERT_EQ(q.type(), CV_64FC1);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const double got = q.at<double>(k);
        if (std::isnan(cases[k].expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(got, cases[k].expected);
            EXPECT_FALSE(std::signbit(got) && cases[k].expected == 0.0) << "zero stays +0";
        }
    }
}

TEST(Curvature, ZeroWithoutNaNOnFlatAndRampImages) {
    const cv::Mat constant(6, 7, CV_64FC1, cv::Scalar(2.0));
    const cv::Mat ramp = FromFunction(6, 7, [](int i, int j) { return 3.0 * j - 1.0 * i; });
    for (const cv::Mat& phi : {constant, ramp}) {
        const cv::Mat kappa = reference::Curvature(phi);
        ASSERT_EQ(kappa.size(), phi.size());
        ASSERT_EQ(kappa.type(), CV_64FC1);
        EXPECT_TRUE(cv::checkRange(kappa));
        EXPECT_EQ(cv::norm(kappa, cv::NORM_INF), 0.0);
    }
}

// The curvature spelled out: the reference derivatives of the normal, made
// with the reference division by a magnitude whose squares are rounded one
// by one.
cv::Mat CurvatureByReferenceForms(const cv::Mat& phi) {
    const cv::Mat phiX = reference::GradientX(phi), phiY = reference::GradientY(phi);
    cv::Mat magnitude(phi.size(), CV_64FC1);
    for (int i = 0; i < phi.rows; ++i)
        for (int j = 0; j < phi.cols; ++j) {
            const volatile double xx = phiX.at<double>(i, j) * phiX.at<double>(i, j);
            const volatile double yy = phiY.at<double>(i, j) * phiY.at<double>(i, j);
            magnitude.at<double>(i, j) = std::sqrt(xx + yy);
        }
    return reference::GradientX(reference::MyDivide(phiX, magnitude)) +
           reference::GradientY(reference::MyDivide(phiY, magnitude));
}

// Bit-exact against squares rounded one by one: a fused x * x + y^2 (as the
// OpenCV's magnitude does on some processors) changes the last bits.
TEST(Curvature, MagnitudeRoundsEachSquare) {
    cv::Mat phi(23, 29, CV_64FC1);
    cv::RNG(11).fill(phi, cv::RNG::UNIFORM, -3.0, 3.0);
    for (const SimdPath path : test::AvailableSimdPaths())
        EXPECT_TRUE(test::SameMat(reference::Curvature(phi, path), CurvatureByReferenceForms(phi)))
            << test::SimdPathName(path);
}

// Bits equal, or both NaN (a NaN's payload is not part of the rule).
bool SameOrBothNaN(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) {
            const double x = a.at<double>(i, j), y = b.at<double>(i, j);
            if (std::isnan(x) != std::isnan(y)) return false;
            if (!std::isnan(x) && std::memcmp(&x, &y, sizeof x) != 0) return false;
        }
    return true;
}

// The normal is the quotient by the gradient's magnitude, 0 where the
// gradient component or the magnitude is 0, on every SIMD path and in the
// edge columns alike: flat stretches, a ramp along one axis only, a
// gradient so small that its square underflows (magnitude 0 beside a
// non-zero component), and NaN in phi, on widths whose inner columns fill
// whole vectors of every path or leave a part of one.
TEST(Curvature, NormalIsZeroWhereTheGradientOrItsMagnitudeIs) {
    struct Case {
        const char* name;
        double (*phi)(int, int);
    };
    const Case cases[] = {
        {"flat with a step", [](int, int j) { return j < 4 ? 0.0 : 1.0; }},
        {"ramp along y only", [](int i, int) { return 2.0 * i; }},
        {"plateau and ramp", [](int i, int j) { return i < 3 ? 5.0 : double(i * j); }},
        {"underflowing gradient", [](int i, int j) { return 1e-170 * (i + 2 * j); }},
        {"NaN inside", [](int i, int j) { return i == 2 && j == 3 ? kNaN : double(i - j); }},
    };
    for (const Case& c : cases) {
        for (const int cols : {2, 3, 4, 6, 9, 10, 11, 13, 19}) {
            const cv::Mat phi = FromFunction(6, cols, c.phi);
            for (const SimdPath path : test::AvailableSimdPaths())
                EXPECT_TRUE(SameOrBothNaN(reference::Curvature(phi, path), CurvatureByReferenceForms(phi)))
                    << c.name << ", " << cols << " columns, " << test::SimdPathName(path);
        }
    }
}

TEST(Curvature, CircleBendsInwardsAtOneOverRadius) {
    // phi = distance from the centre: curvature of a level line is 1 / r.
    const cv::Mat phi = FromFunction(41, 41, [](int i, int j) {
        return std::hypot(i - 20.0, j - 20.0);
    });
    const cv::Mat kappa = reference::Curvature(phi);
    EXPECT_NEAR(kappa.at<double>(20, 30), 1.0 / 10.0, 0.01);
    EXPECT_NEAR(kappa.at<double>(5, 20), 1.0 / 15.0, 0.01);
}

}  // namespace
}  // namespace lesion

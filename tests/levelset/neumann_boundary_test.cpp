/*
 * Checks that ApplyNeumannBoundary rewrites a matrix's border in place with values from two
 * positions further in, and refuses fewer than three rows or columns. The mirroring test compares
 * border pixels with their sources, then the interior with a copy taken beforehand.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

cv::Mat FromFunction(int rows, int cols, double (*f)(int, int)) {
    cv::Mat image(rows, cols, CV_64FC1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image.at<double>(i, j) = f(i, j);
    return image;
}

TEST(ApplyNeumannBoundary, MirrorsAcrossTheFirstInteriorRowAndColumn) {
    // Distinct values everywhere, so each equality below names its source.
    cv::Mat phi = FromFunction(5, 5, [](int i, int j) { return 1.0 + 10.0 * i + j; });
    const cv::Mat before = phi.clone();
    const cv::Mat returned = ApplyNeumannBoundary(phi);
    EXPECT_EQ(returned.data, phi.data);

    auto f = [&phi](int i, int j) { return phi.at<double>(i, j); };
    // This corner starts as 1 and must end as 23, the value at (2, 2), mirrored along both axes.
    EXPECT_EQ(f(0, 0), f(2, 2));
    EXPECT_EQ(f(0, 1), f(2, 1));
    EXPECT_EQ(f(1, 0), f(1, 2));
    EXPECT_EQ(f(4, 4), f(2, 2));
    EXPECT_EQ(f(4, 1), f(2, 1));
    EXPECT_EQ(f(3, 4), f(3, 2));
    EXPECT_EQ(f(0, 4), f(2, 2));
    EXPECT_EQ(f(4, 0), f(2, 2));
    const cv::Rect inner(1, 1, 3, 3);
    EXPECT_TRUE(test::SameMat(phi(inner), before(inner)));

    // The border's sources lie in the interior, which the call leaves alone, so a second call must
    // change nothing.
    const cv::Mat once = phi.clone();
    ApplyNeumannBoundary(phi);
    EXPECT_TRUE(test::SameMat(phi, once));
}

TEST(ApplyNeumannBoundary, RejectsImagesBelowThreeByThree) {
    cv::Mat twoRows(2, 5, CV_64FC1, cv::Scalar(1.0));
    cv::Mat twoCols(5, 2, CV_64FC1, cv::Scalar(1.0));
    EXPECT_THROW(ApplyNeumannBoundary(twoRows), cv::Exception);
    EXPECT_THROW(ApplyNeumannBoundary(twoCols), cv::Exception);
}

}  // namespace
}  // namespace lesion

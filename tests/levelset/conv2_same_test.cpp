#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

cv::Mat Ramp(int rows, int cols) {
    cv::Mat image(rows, cols, CV_64FC1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image.at<double>(i, j) = 1.0 + 10.0 * i + j * j;
    return image;
}

TEST(Conv2Same, OneByOneIdentityKernelCopiesTheImage) {
    const cv::Mat image = Ramp(4, 6);
    const cv::Mat result = Conv2Same(image, cv::Mat(1, 1, CV_64FC1, cv::Scalar(1.0)));
    EXPECT_TRUE(test::SameMat(result, image));
}

TEST(Conv2Same, MirrorsTheKernelSoOneZeroZeroMovesTheImageLeft) {
    const cv::Mat image = Ramp(3, 5);
    const cv::Mat kernel = (cv::Mat_<double>(1, 3) << 1.0, 0.0, 0.0);
    const cv::Mat result = Conv2Same(image, kernel);
    ASSERT_EQ(result.size(), image.size());
    ASSERT_EQ(result.type(), CV_64FC1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(result.at<double>(i, j), image.at<double>(i, j + 1)) << i << "," << j;
        EXPECT_EQ(result.at<double>(i, 4), 0.0);
    }
}

TEST(Conv2Same, EvenKernelCentresJustBeforeTheMiddle) {
    const double a = 3.0, b = -0.5;
    const cv::Mat image = Ramp(2, 4);
    const cv::Mat result = Conv2Same(image, (cv::Mat_<double>(1, 2) << a, b));
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(result.at<double>(i, j),
                      a * image.at<double>(i, j + 1) + b * image.at<double>(i, j));
        EXPECT_EQ(result.at<double>(i, 3), b * image.at<double>(i, 3));
    }
}

// Zero padding: the mass of an all-ones image falls to 1/2 + c/2 at an edge
// and its square at a corner, c being the centre weight of the 1-D factor.
TEST(Conv2Same, WindowMassOfOnesAtInteriorEdgeAndCorner) {
    for (const double sigma : {5.0, 7.0}) {
        SCOPED_TRACE(sigma);
        const cv::Mat window = GaussianWindow(sigma);
        const int r = window.rows / 2;
        const cv::Mat column = cv::getGaussianKernel(window.rows, sigma, CV_64F);
        const double edge = 0.5 + column.at<double>(r) / 2.0;

        const int rows = 2 * r + 9, cols = 2 * r + 13;
        const cv::Mat mass = Conv2Same(cv::Mat::ones(rows, cols, CV_64F), window);
        const int midRow = rows / 2, midCol = cols / 2;
        EXPECT_NEAR(mass.at<double>(midRow, midCol), 1.0, 1e-12);
        EXPECT_NEAR(mass.at<double>(r, r), 1.0, 1e-12);
        EXPECT_NEAR(mass.at<double>(0, midCol), edge, 1e-12);
        EXPECT_NEAR(mass.at<double>(rows - 1, midCol), edge, 1e-12);
        EXPECT_NEAR(mass.at<double>(midRow, 0), edge, 1e-12);
        EXPECT_NEAR(mass.at<double>(midRow, cols - 1), edge, 1e-12);
        EXPECT_NEAR(mass.at<double>(0, 0), edge * edge, 1e-12);
        EXPECT_NEAR(mass.at<double>(rows - 1, cols - 1), edge * edge, 1e-12);
        // Roughly the figures one expects: ~0.54 / 0.29 (sigma 5), ~0.53 / 0.28 (sigma 7).
        EXPECT_NEAR(edge, sigma == 5.0 ? 0.54 : 0.53, 0.005);
    }
}

// A view must give the sums of its own pixels with zero padding, bit for bit
// the same as a whole copy, for the small (direct) and the large (Fourier)
// kernels alike: the parent's pixels around the view never leak in.
TEST(Conv2Same, ViewGivesTheSameBitsAsAWholeCopy) {
    const cv::Mat parent = Ramp(60, 70);
    const cv::Mat view = parent(cv::Rect(17, 11, 40, 33));
    ASSERT_TRUE(view.isSubmatrix());
    const cv::Mat whole = view.clone();
    for (const cv::Mat& kernel :
         {cv::Mat((cv::Mat_<double>(1, 3) << 1.0, 0.0, 0.0)), GaussianWindow(5.0),
          GaussianWindow(7.0)}) {
        SCOPED_TRACE(kernel.rows);
        EXPECT_TRUE(test::SameMat(Conv2Same(view, kernel), Conv2Same(whole, kernel)));
    }
}

}  // namespace
}  // namespace lesion

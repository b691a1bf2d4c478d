#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "levelset/levelset.hpp"
#include "levelset/reference_forms.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// Row by row on every SIMD path, bit for bit what cv::Laplacian (ksize 1,
// BORDER_DEFAULT) gives, on every shape down to one row or one column and on
// values where the order of the sum decides the result: signed zeros,
// infinities, subnormals and terms that cancel.
TEST(FivePointLaplacianRow, SameBitsAsOpenCVsLaplacian) {
    const double specials[] = {0.0, -0.0, 1e300, -1e300, 1e-310, 1e16, -1e16, 1.0, 3.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    const cv::Size sizes[] = {{1, 1}, {1, 7}, {6, 1}, {2, 2}, {3, 3}, {5, 4}, {11, 3}, {18, 16}, {137, 101}};
    cv::RNG rng(11);
    for (const cv::Size size : sizes)
        for (int variant = 0; variant < 4; ++variant) {
            cv::Mat image(size, CV_64FC1);
            rng.fill(image, cv::RNG::UNIFORM, -1000.0, 1000.0);
            if (variant > 0)
                for (int k = 0; k < image.rows * image.cols / 3 + 1; ++k)
                    image.at<double>(rng.uniform(0, image.rows), rng.uniform(0, image.cols)) =
                        specials[rng.uniform(0, variant == 1 ? 9 : 11)];
            cv::Mat expected;
            cv::Laplacian(image, expected, CV_64F, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
            for (const SimdPath path : test::AvailableSimdPaths())
                EXPECT_TRUE(test::SameMat(reference::FivePointLaplacian(image, path), expected))
                    << size << " variant " << variant << ", " << test::SimdPathName(path);
        }
}

}  // namespace
}  // namespace lesion

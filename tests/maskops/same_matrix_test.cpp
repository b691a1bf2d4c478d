#include <functional>
#include <string>

#include <opencv2/imgproc.hpp>

#include <ostream>

#include <gtest/gtest.h>

#include "maskops/maskops.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// The filters are called with one matrix as input and output; the result must
// be that of separate matrices.
struct FilterCase {
    const char* name;
    std::function<void(cv::Mat, cv::Mat&)> filter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Several regions, one with a hole holding a speck, foreground of mixed values.
cv::Mat Fixture() {
    cv::Mat mask = cv::Mat::zeros(60, 80, CV_8UC1);
    mask(cv::Rect(5, 5, 30, 30)).setTo(255);
    mask(cv::Rect(10, 10, 20, 20)).setTo(0);
    mask.at<uchar>(20, 20) = 3;
    cv::circle(mask, {60, 40}, 10, cv::Scalar(1), cv::FILLED);
    mask(cv::Rect(45, 5, 6, 4)).setTo(200);
    mask.at<uchar>(55, 5) = 255;
    return mask;
}

class SameMatrixAsInputAndOutput : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SameMatrixAsInputAndOutput, MatchesSeparateMatrices) {
    const cv::Mat input = Fixture();
    cv::Mat separate;
    GetParam().filter(input.clone(), separate);

    cv::Mat shared = input.clone();
    const uchar* buffer = shared.data;
    GetParam().filter(shared, shared);
    EXPECT_EQ(shared.data, buffer);  // cleared and written in place
    EXPECT_TRUE(test::SameMat(shared, separate));
    EXPECT_FALSE(test::SameMat(separate, input));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, SameMatrixAsInputAndOutput,
    ::testing::Values(FilterCase{"KeepLargestRegion", KeepLargestRegion},
                      FilterCase{"SelectSeedRegion",
                                 [](cv::Mat in, cv::Mat& out) {
                                     SelectSeedRegion(in, {{55, 35}, {65, 35}, {65, 45}, {55, 45}}, out);
                                 }},
                      FilterCase{"FillHoles", FillHoles}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lesion

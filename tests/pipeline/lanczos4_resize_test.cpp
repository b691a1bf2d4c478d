#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

cv::Mat OpenCvLanczos(const cv::Mat& image, cv::Size size) {
    cv::Mat resized;
    cv::resize(image, resized, size, 0.0, 0.0, cv::INTER_LANCZOS4);
    return resized;
}

// A 0/255 mask of one or two filled ellipses, some touching the edges.
cv::Mat RandomMask(cv::RNG& rng, cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (int k = rng.uniform(1, 3); k > 0; --k)
        cv::ellipse(mask, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)),
                    cv::Size(rng.uniform(1, size.width / 2 + 2), rng.uniform(1, size.height / 2 + 2)),
                    rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255), cv::FILLED);
    return mask;
}

// Patches of one grey level (any of 0..255) beside noise: the uniform
// shortcut for every value, and the full sums.
cv::Mat RandomGreyImage(cv::RNG& rng, cv::Size size) {
    cv::Mat image(size, CV_8UC1, cv::Scalar(rng.uniform(0, 256)));
    for (int k = 0; k < 4; ++k) {
        const cv::Rect patch(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(1, size.width + 1),
                             rng.uniform(1, size.height + 1));
        const cv::Rect inside = patch & cv::Rect(cv::Point(0, 0), size);
        if (k % 2)
            rng.fill(image(inside), cv::RNG::UNIFORM, 0, 256);
        else
            image(inside).setTo(rng.uniform(0, 256));
    }
    return image;
}

// Byte for byte cv::resize's: masks and grey images, working sizes scaled
// up to rectangles as the calls make them, shrunk, stretched along one side
// only, and sizes whose taps are all clamped (one row or column, scales far
// beyond the kernel).
TEST(Lanczos4Resize, GivesCvResizesBytes) {
    cv::RNG rng(37);
    std::vector<std::pair<cv::Size, cv::Size>> sizes = {
        {{102, 64}, {361, 225}}, {{102, 76}, {440, 327}}, {{1, 1}, {5, 3}},   {{1, 9}, {7, 30}},
        {{9, 1}, {30, 2}},       {{3, 3}, {100, 100}},    {{102, 40}, {102, 41}}, {{102, 60}, {300, 60}},
        {{300, 200}, {40, 30}},  {{8, 8}, {9, 9}},        {{102, 171}, {2000, 3355}}};
    for (int k = 0; k < 40; ++k)
        sizes.push_back({{rng.uniform(1, 140), rng.uniform(1, 200)}, {rng.uniform(1, 700), rng.uniform(1, 700)}});
    for (const auto& [from, to] : sizes) {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        for (const cv::Mat& image : {RandomMask(rng, from), RandomGreyImage(rng, from)})
            ASSERT_TRUE(test::SameMat(Lanczos4Resize(image, to), OpenCvLanczos(image, to)));
    }
}

// The result mask of every corpus case, scaled back to its rectangle.
TEST(Lanczos4Resize, GivesCvResizesBytesOnEveryCorpusResultMask) {
    LESION_REQUIRE_CORPUS();
    const auto cases = test::LoadCorpus();
    ASSERT_FALSE(cases.empty());
    int scaled = 0;
    for (const test::CorpusCase& c : cases) {
        const cv::Mat grey = test::ReadGrey(c.imagePath)(c.roi);
        const cv::Mat working = PrepareWorkingImage(grey);
        if (working.size() == grey.size()) continue;
        InitialEstimate initial = EstimateInitialMask(working);
        KeepLargestRegion(initial.mask, initial.mask);
        const cv::Mat result = EvolveLevelSet(working, initial.priorMap, initial.mask);
        ASSERT_TRUE(test::SameMat(Lanczos4Resize(result, grey.size()), OpenCvLanczos(result, grey.size())))
            << c.name;
        ++scaled;
    }
    std::printf("%d scaled cases\n", scaled);
}

}  // namespace
}  // namespace lesion

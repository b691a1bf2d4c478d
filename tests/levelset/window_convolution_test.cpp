#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// Random values over several orders of magnitude and both signs, so that the
// transforms' rounding is exercised well beyond the grey levels and fits the
// evolution feeds in.
cv::Mat RandomImage(cv::RNG& rng, cv::Size size) {
    cv::Mat image(size, CV_64FC1);
    rng.fill(image, cv::RNG::UNIFORM, -1.0, 1.0);
    image *= std::pow(10.0, rng.uniform(-3, 4));
    return image;
}

// A kernel without symmetry and of even sizes: a mirroring or anchor slip
// shows at once.
cv::Mat AsymmetricKernel() {
    cv::Mat kernel(6, 9, CV_64FC1);
    cv::RNG rng(11);
    rng.fill(kernel, cv::RNG::UNIFORM, -0.5, 1.0);
    return kernel;
}

using test::AvailableSimdPaths;
using test::SimdPathName;

// Sizes inside the working band and far outside it, in both orientations,
// heights of one to several tiles (the tiles of these kernels are 228 and 236
// rows high; both ends of a boundary are listed), and extremes.
std::vector<cv::Size> TestSizes(cv::RNG& rng) {
    std::vector<cv::Size> sizes = {{102, 2000}, {2000, 102}, {1, 1},    {3, 200},
                                   {200, 3},    {5, 4},      {102, 228}, {102, 229},
                                   {102, 236},  {102, 237},  {80, 456},  {80, 457},
                                   {130, 472},  {130, 473},  {236, 90},  {237, 90},
                                   {500, 700}};
    for (int k = 0; k < 40; ++k) sizes.emplace_back(rng.uniform(60, 140), rng.uniform(30, 301));
    for (int k = 0; k < 20; ++k) sizes.emplace_back(rng.uniform(30, 301), rng.uniform(60, 140));
    for (int k = 0; k < 30; ++k) sizes.emplace_back(rng.uniform(1, 60), rng.uniform(1, 800));
    for (int k = 0; k < 20; ++k) sizes.emplace_back(rng.uniform(140, 600), rng.uniform(1, 600));
    return sizes;
}

// The guard of the whole approach: on every size, for the system's two
// windows, a general kernel and a row and a column of 50 (transforms of
// widths and heights down to 2), on every transform path, two images
// through one object (so nothing of the first leaks into the second) give
// Conv2Same's bytes exactly.
TEST(WindowConvolution, GivesConv2SamesBitsOnRandomSizesOnEveryPath) {
    cv::RNG rng(20260214);
    const std::vector<cv::Size> sizes = TestSizes(rng);
    const cv::Mat row(1, 50, CV_64FC1, cv::Scalar(0.02)), column(50, 1, CV_64FC1, cv::Scalar(0.02));
    for (const cv::Mat& kernel :
         {GaussianWindow(5.0), GaussianWindow(7.0), AsymmetricKernel(), row, column}) {
        for (const cv::Size size : sizes) {
            SCOPED_TRACE(testing::Message() << "kernel " << kernel.cols << " x " << kernel.rows
                                            << ", image " << size.width << " x " << size.height);
            const cv::Mat images[2] = {RandomImage(rng, size), RandomImage(rng, size)};
            const cv::Mat expected[2] = {Conv2Same(images[0], kernel), Conv2Same(images[1], kernel)};
            for (const SimdPath path : AvailableSimdPaths()) {
                SCOPED_TRACE(SimdPathName(path));
                WindowConvolution convolve(size, kernel, path);
                // A row kernel on a one-row image is the one case off the route.
                ASSERT_EQ(convolve.UsesTransforms(), kernel.rows > 1 || size.height > 1);
                if (convolve.UsesTransforms()) {
                    ASSERT_EQ(convolve.Path(), path);
                }
                cv::Mat result;
                for (int round = 0; round < 2; ++round) {
                    convolve.Apply(images[round], result);
                    ASSERT_TRUE(test::SameMat(result, expected[round])) << "round " << round;
                }
            }
        }
    }
}

// An object runs on the path it is given where the CPU has it, else on the
// scalar one; by default on the fastest the CPU has.
TEST(WindowConvolution, RunsOnTheGivenPathWhereTheCpuHasIt) {
    // The paths the other tests prove on this machine, for the test report.
    std::string proven;
    for (const SimdPath path : AvailableSimdPaths()) proven += (proven.empty() ? "" : " ") + SimdPathName(path);
    RecordProperty("transform_paths", proven);
    EXPECT_TRUE(SimdPathAvailable(SimdPath::kScalar));
    EXPECT_TRUE(SimdPathAvailable(BestSimdPath()));
    const cv::Mat window = GaussianWindow(5.0);
    EXPECT_EQ(WindowConvolution(cv::Size(102, 76), window).Path(), BestSimdPath());
    for (const SimdPath path : {SimdPath::kScalar, SimdPath::kSse2,
                                     SimdPath::kAvx2, SimdPath::kAvx512}) {
        SCOPED_TRACE(SimdPathName(path));
        const WindowConvolution convolve(cv::Size(102, 76), window, path);
        EXPECT_EQ(convolve.Path(), SimdPathAvailable(path) ? path : SimdPath::kScalar);
        // The paths are listed from the narrowest; the best is the widest.
        if (SimdPathAvailable(path)) {
            EXPECT_LE(static_cast<int>(path), static_cast<int>(BestSimdPath()));
        }
    }
    EXPECT_EQ(WindowConvolution().Path(), SimdPath::kScalar);
}

// Views in and out: the image's parent pixels never leak in, a result view
// of the right size is written in place, and a result on the image's own
// pixels still gets the sums of the image as it was.
TEST(WindowConvolution, ViewsAndAResultOnTheImage) {
    cv::RNG rng(5);
    const cv::Mat window = GaussianWindow(5.0);
    const cv::Mat parent = RandomImage(rng, cv::Size(160, 300));
    const cv::Mat view = parent(cv::Rect(13, 7, 102, 250));
    const cv::Mat expected = Conv2Same(view.clone(), window);
    WindowConvolution convolve(view.size(), window);

    cv::Mat fresh;
    convolve.Apply(view, fresh);
    EXPECT_TRUE(test::SameMat(fresh, expected));

    cv::Mat outParent(320, 140, CV_64FC1, cv::Scalar(7.0));
    cv::Mat outView = outParent(cv::Rect(20, 30, 102, 250));
    const uchar* before = outView.data;
    convolve.Apply(view, outView);
    EXPECT_EQ(outView.data, before);
    EXPECT_TRUE(test::SameMat(outView.clone(), expected));
    EXPECT_EQ(outParent.at<double>(0, 0), 7.0);

    cv::Mat inPlace = view.clone();
    convolve.Apply(inPlace, inPlace);
    EXPECT_TRUE(test::SameMat(inPlace, expected));
}

// Where filter2D does not correlate through transforms, or the input is not
// what the object was made for, the call is Conv2Same's.
TEST(WindowConvolution, FallsBackToConv2SameOffItsRoute) {
    struct Case {
        const char* what;
        cv::Mat kernel;
        cv::Size planned, given;
        int type;
        bool transforms;
    };
    cv::Mat ones49(7, 7, CV_64FC1, cv::Scalar(1.0 / 49.0));
    cv::Mat ones50(5, 10, CV_64FC1, cv::Scalar(1.0 / 50.0));
    cv::Mat single;
    GaussianWindow(5.0).convertTo(single, CV_32F);
    const Case cases[] = {
        {"49 elements: summed directly", ones49, {90, 70}, {90, 70}, CV_64FC1, false},
        {"50 elements: transforms", ones50, {90, 70}, {90, 70}, CV_64FC1, true},
        {"single-precision kernel", single, {90, 70}, {90, 70}, CV_64FC1, false},
        {"one-row transform", cv::Mat(1, 60, CV_64FC1, cv::Scalar(0.1)), {90, 1}, {90, 1},
         CV_64FC1, false},
        {"another image size", GaussianWindow(5.0), {90, 70}, {91, 70}, CV_64FC1, true},
        {"single-precision image", GaussianWindow(7.0), {90, 70}, {90, 70}, CV_32FC1, true},
    };
    cv::RNG rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowConvolution convolve(c.planned, c.kernel);
        EXPECT_EQ(convolve.UsesTransforms(), c.transforms);
        cv::Mat image;
        RandomImage(rng, c.given).convertTo(image, c.type);
        cv::Mat result;
        convolve.Apply(image, result);
        EXPECT_TRUE(test::SameMat(result, Conv2Same(image, c.kernel)));
    }
    // A default-made object has no kernel, to use or to fall back to.
    WindowConvolution empty;
    EXPECT_FALSE(empty.UsesTransforms());
    cv::Mat result;
    EXPECT_THROW(empty.Apply(RandomImage(rng, {9, 9}), result), cv::Exception);
}

// The object follows the tiling of one OpenCV series. Under another version
// it calls Conv2Same, which keeps every outline but loses the speed: this
// test fails then, so that the new version's tiling is read and the version
// check widened deliberately, with the test above as the proof.
TEST(WindowConvolution, TakesTheTransformRouteOnTheOpenCvItFollows) {
    for (const double sigma : {5.0, 7.0}) {
        const WindowConvolution convolve(cv::Size(102, 76), GaussianWindow(sigma));
        EXPECT_TRUE(convolve.UsesTransforms())
            << "OpenCV " << cv::getVersionString()
            << ": the window convolutions follow the tiling of filter2D in OpenCV 4.6 only";
    }
}

// The fixed terms of `image` with every window sum through Conv2Same (their
// convolution is made for another size, which it hands to Conv2Same) and
// the steps' element-wise operations on the scalar route.
RsfFixedTerms Conv2SameFixedTerms(const cv::Mat& image, double sigma) {
    RsfFixedTerms fixed;
    fixed.path = SimdPath::kScalar;
    image.convertTo(fixed.image, CV_64F, 1.0, 0.0);
    fixed.window = GaussianWindow(sigma);
    fixed.convolution =
        WindowConvolution(cv::Size(image.cols + 1, image.rows + 1), fixed.window);
    fixed.windowedImage = Conv2Same(fixed.image, fixed.window);
    fixed.windowMass = Conv2Same(cv::Mat::ones(image.rows, image.cols, CV_64F), fixed.window);
    return fixed;
}

// The evolution from `initialMask` on `map` with its window sums through
// Conv2Same and the scalar route's element-wise operations, and with both on
// every SIMD path: the fixed sums and the level-set function after every
// step must agree to the last bit (all 62 window sums and every element-wise
// operation of a case feed into them).
void ExpectTheSameEvolutionOnEveryPath(const cv::Mat& map, const cv::Mat& initialMask,
                                       const RsfParameters& parameters) {
    RsfFixedTerms reference = Conv2SameFixedTerms(map, parameters.sigma);
    std::vector<RsfFixedTerms> fixed;
    for (const SimdPath path : AvailableSimdPaths()) {
        SCOPED_TRACE(SimdPathName(path));
        fixed.push_back(MakeRsfFixedTerms(map, parameters.sigma, path));
        ASSERT_EQ(fixed.back().convolution.Path(), path);
        ASSERT_EQ(fixed.back().path, path);
        ASSERT_TRUE(test::SameMat(fixed.back().windowedImage, reference.windowedImage));
        ASSERT_TRUE(test::SameMat(fixed.back().windowMass, reference.windowMass));
    }
    const std::vector<SimdPath> paths = AvailableSimdPaths();
    cv::Mat referencePhi = InitialLevelSet(initialMask);
    std::vector<cv::Mat> phi(paths.size());
    for (cv::Mat& p : phi) p = referencePhi.clone();
    RsfWorkspace referenceWorkspace;
    std::vector<RsfWorkspace> workspaces(paths.size());
    for (int step = 0; step < parameters.steps; ++step) {
        RsfUpdate(referencePhi, reference, parameters, referenceWorkspace);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            RsfUpdate(phi[k], fixed[k], parameters, workspaces[k]);
            ASSERT_TRUE(test::SameMat(phi[k], referencePhi))
                << SimdPathName(paths[k]) << ", step " << step;
        }
    }
}

// Every corpus case, as the pipeline makes its map and initial mask.
TEST(WindowConvolution, EveryCorpusEvolutionKeepsItsBitsAtEveryStepOnEveryPath) {
    LESION_REQUIRE_CORPUS();
    const auto cases = test::LoadCorpus();
    ASSERT_FALSE(cases.empty());
    for (const test::CorpusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat working = PrepareWorkingImage(test::ReadGrey(c.imagePath)(c.roi));
        auto [map, initialMask] = EstimateInitialMask(working);
        KeepLargestRegion(initialMask, initialMask);
        ExpectTheSameEvolutionOnEveryPath(
            map, initialMask, ChooseRsfParameters(MeanGreyUnderMask(working, initialMask)));
        if (HasFatalFailure()) return;
    }
}

// Random maps of random sizes, from the working band to beyond it, with a
// random elliptical start and both windows.
TEST(WindowConvolution, RandomEvolutionsKeepTheirBitsAtEveryStepOnEveryPath) {
    cv::RNG rng(27);
    for (int k = 0; k < 12; ++k) {
        const cv::Size size(rng.uniform(40, 260), rng.uniform(40, 260));
        cv::Mat map(size, CV_64FC1);
        rng.fill(map, cv::RNG::UNIFORM, 0.0, 255.0);
        cv::GaussianBlur(map, map, cv::Size(0, 0), rng.uniform(0.5, 4.0));
        cv::Mat initialMask = cv::Mat::zeros(size, CV_8UC1);
        const cv::Point centre(rng.uniform(size.width / 4, 3 * size.width / 4),
                               rng.uniform(size.height / 4, 3 * size.height / 4));
        const cv::Size axes(rng.uniform(5, size.width / 3), rng.uniform(5, size.height / 3));
        cv::ellipse(initialMask, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255),
                    cv::FILLED);
        RsfParameters parameters = ChooseRsfParameters(static_cast<float>(rng.uniform(5.0, 60.0)));
        SCOPED_TRACE(testing::Message() << "map " << size.width << " x " << size.height
                                        << ", sigma " << parameters.sigma);
        ExpectTheSameEvolutionOnEveryPath(map, initialMask, parameters);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace lesion

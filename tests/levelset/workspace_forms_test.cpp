#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"
#include "levelset/reference_forms.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

// A level set around a blob and an image with a bright square: inputs on
// which every term of the step is non-trivial.
struct StepInputs {
    cv::Mat phi;
    RsfFixedTerms fixed;
    StepInputs() : phi(23, 31, CV_64FC1) {
        cv::Mat image(23, 31, CV_64FC1);
        for (int i = 0; i < phi.rows; ++i)
            for (int j = 0; j < phi.cols; ++j) {
                phi.at<double>(i, j) = std::hypot(i - 11.0, (j - 14.0) * 0.8) - 6.0;
                image.at<double>(i, j) = (i > 6 && i < 17 && j > 8 && j < 22) ? 40.0 : 180.0;
            }
        fixed = MakeRsfFixedTerms(image, 5.0);
    }
};

// Kept (and, where allowed, shared) matrices give the bits of fresh ones,
// also when they hold an earlier step's values.
TEST(WorkspaceForms, SameBitsAsTheAllocatingForms) {
    StepInputs in;
    const cv::Mat h = reference::SmoothedHeaviside(in.phi, 1.0);

    cv::Mat kept(in.phi.size(), CV_64FC1, cv::Scalar(7.0)), rows;
    Conv2Same(h, in.fixed.window, kept);
    EXPECT_TRUE(test::SameMat(kept, Conv2Same(h, in.fixed.window)));
    Curvature(in.phi, kept, rows);
    EXPECT_TRUE(test::SameMat(kept, reference::Curvature(in.phi)));

    const auto fits = reference::LocalFits(in.fixed, h);
    cv::Mat f1 = cv::Mat::zeros(in.phi.size(), CV_64FC1), f2 = f1.clone(), scratch, scratch2;
    LocalFits(in.fixed, h, f1, f2, scratch);
    EXPECT_TRUE(test::SameMat(f1, fits.first));
    EXPECT_TRUE(test::SameMat(f2, fits.second));

    // The force written over f1, as the step does it.
    const cv::Mat expected = reference::DataForce(in.fixed, fits.first, fits.second, 1.0, 1.6);
    DataForce(in.fixed, f1, f2, 1.0, 1.6, f1, scratch, scratch2);
    EXPECT_TRUE(test::SameMat(f1, expected));
}

TEST(WorkspaceForms, StepsWithOneWorkspaceMatchFreshSteps) {
    StepInputs in;
    cv::Mat kept = in.phi.clone(), fresh = in.phi.clone();
    const RsfParameters parameters = reference::TestParameters();
    RsfWorkspace workspace;
    for (int step = 0; step < 4; ++step) {
        RsfUpdate(kept, in.fixed, parameters, workspace);
        reference::RsfUpdate(fresh, in.fixed, parameters);
        ASSERT_TRUE(test::SameMat(kept, fresh)) << "step " << step;
    }
}

}  // namespace
}  // namespace lesion

#include <cstdint>

#include "common/method_constants.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

namespace {
// Level-set values inside and outside the initial mask.
constexpr double kInside = -2.0;
constexpr double kOutside = 2.0;
}  // namespace

float MeanGreyUnderMask(const cv::Mat& grey, const cv::Mat& mask) {
    CV_Assert(grey.depth() == CV_8U && grey.channels() == 1 && mask.depth() == CV_8U &&
              mask.channels() == 1 && grey.dims == 2 && grey.size() == mask.size());
    // 64-bit so that no image size can overflow; every sum that fits 32 bits
    // converts to the same float.
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int i = 0; i < grey.rows; ++i) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(i);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(i);
        for (int j = 0; j < grey.cols; ++j) {
            if (m[j] == 255) {
                sum += g[j];
                ++count;
            }
        }
    }
    return static_cast<float>(sum) / static_cast<float>(count);
}

cv::Mat InitialLevelSet(const cv::Mat& initialMask) {
    CV_Assert(initialMask.type() == CV_8UC1 && initialMask.dims == 2);
    cv::Mat phi(initialMask.rows, initialMask.cols, CV_64FC1, cv::Scalar(kOutside));
    for (int i = 0; i < initialMask.rows; ++i) {
        const std::uint8_t* m = initialMask.ptr<std::uint8_t>(i);
        double* p = phi.ptr<double>(i);
        for (int j = 0; j < initialMask.cols; ++j)
            if (m[j] == 255) p[j] = kInside;
    }
    return phi;
}

cv::Mat EvolvedMask(const cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
    cv::Mat mask = cv::Mat::zeros(phi.rows, phi.cols, CV_8UC1);
    for (int i = 0; i < phi.rows; ++i) {
        const double* p = phi.ptr<double>(i);
        std::uint8_t* m = mask.ptr<std::uint8_t>(i);
        for (int j = 0; j < phi.cols; ++j)
            if (p[j] <= 0.0) m[j] = 255;
    }
    return mask;
}

cv::Mat EvolveLevelSet(const cv::Mat& workingImage, const cv::Mat& priorMap,
                       const cv::Mat& initialMask) {
    // One channel: the map is the initial estimate's. The finite-difference
    // operators read two pixels in from every edge.
    CV_Assert(priorMap.channels() == 1 && priorMap.dims == 2 &&
              priorMap.rows >= kMinWorkingRows && priorMap.cols >= kMinWorkingRows);
    // The mask and the working image are read at every position of the map.
    CV_Assert(workingImage.size() == priorMap.size() && initialMask.size() == priorMap.size());

    cv::Mat phi = InitialLevelSet(initialMask);
    const RsfParameters parameters =
        ChooseRsfParameters(MeanGreyUnderMask(workingImage, initialMask));
    {
        // Everything that does not depend on phi is made once, before the
        // steps, and one set of intermediates serves all steps. Both (the
        // window convolution among the fixed terms) are released before the
        // result mask is assembled, which keeps the call's peak heap down.
        RsfFixedTerms fixed = MakeRsfFixedTerms(priorMap, parameters.sigma);
        RsfWorkspace workspace;
        for (int step = 0; step < parameters.steps; ++step)
            RsfUpdate(phi, fixed, parameters, workspace);
    }

    return AssembleResultMask(initialMask, EvolvedMask(phi));
}

}  // namespace lesion

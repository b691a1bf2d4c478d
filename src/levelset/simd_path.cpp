#include <initializer_list>

#include <opencv2/core/utility.hpp>

#include "levelset/levelset.hpp"

namespace lesion {

// A path's code is compiled with its instruction set's flags, which let the
// compiler use every set they imply (-mavx512f implies AVX2 and AVX, -mavx2
// implies AVX; the element-wise rows add -mfma): the CPU must report each of
// them, as OpenCV sees it, so that OPENCV_CPU_DISABLE turns a path off as it
// does OpenCV's own code.
bool SimdPathAvailable(SimdPath path) {
#ifdef LESION_X86_SIMD_PATHS
    const auto has = [](std::initializer_list<int> features) {
        for (const int feature : features)
            if (!cv::checkHardwareSupport(feature)) return false;
        return true;
    };
    switch (path) {
    case SimdPath::kScalar:
        return true;
    case SimdPath::kSse2:
        return has({CV_CPU_SSE2});
    case SimdPath::kAvx2:
        return has({CV_CPU_SSE2, CV_CPU_AVX, CV_CPU_AVX2, CV_CPU_FMA3});
    case SimdPath::kAvx512:
        return has({CV_CPU_SSE2, CV_CPU_AVX, CV_CPU_AVX2, CV_CPU_FMA3, CV_CPU_AVX_512F});
    }
#endif
    return path == SimdPath::kScalar;
}

SimdPath BestSimdPath() {
    for (const SimdPath path : {SimdPath::kAvx512, SimdPath::kAvx2, SimdPath::kSse2})
        if (SimdPathAvailable(path)) return path;
    return SimdPath::kScalar;
}

}  // namespace lesion

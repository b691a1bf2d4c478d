// Whether the OpenCV in use is the series whose code the library follows to
// the last bit where it does OpenCV's work itself (the window convolution's
// tiles and transforms, the Lanczos scale-back): both the headers it was
// built against and the library loaded at run time must be 4.6. Under any
// other series those operations call OpenCV instead.
#pragma once

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>

namespace lesion {

inline bool FollowedOpenCvSeries() {
#if CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR == 6
    return cv::getVersionMajor() == 4 && cv::getVersionMinor() == 6;
#else
    return false;
#endif
}

}  // namespace lesion

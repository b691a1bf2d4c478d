// Stands in for OpenCV's imgcodecs header where OpenCV was built without image
// codecs (the Windows cross-build). imread finds no image and imwrite writes
// none, and the corpus is reported absent there, so the tests that need
// decoded images skip.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cv {

enum ImreadModes { IMREAD_UNCHANGED = -1, IMREAD_GRAYSCALE = 0, IMREAD_COLOR = 1 };

inline Mat imread(const std::string& /*path*/, int /*flags*/ = IMREAD_COLOR) { return Mat(); }

inline bool imwrite(const std::string& /*path*/, InputArray /*image*/,
                    const std::vector<int>& /*params*/ = std::vector<int>()) {
    return false;
}

}  // namespace cv

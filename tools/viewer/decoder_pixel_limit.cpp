/*
 * Re-executes the running program with a decoder limit in its environment; finding the variable
 * already set is what stops a second restart.
 */
#include "decoder_pixel_limit.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lesion::viewer {

void RestartWithDecoderPixelLimit(char** argv, std::size_t maxPixels) {
    constexpr const char* kVariable = "OPENCV_IO_MAX_IMAGE_PIXELS";
    if (std::getenv(kVariable) != nullptr) return;
    if (::setenv(kVariable, std::to_string(maxPixels).c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    ::unsetenv(kVariable);  // not restarted: the environment as it was
}

}  // namespace lesion::viewer

// OpenCV's own cap on the pixels it decodes (OPENCV_IO_MAX_IMAGE_PIXELS), a
// second line behind the viewer's header check. OpenCV reads the variable
// once, when its library is loaded, so a process cannot lower it for itself
// afterwards: the tool starts itself again with the variable set.
#pragma once

#include <cstddef>

namespace lesion::viewer {

// When OPENCV_IO_MAX_IMAGE_PIXELS is unset, sets it to `maxPixels` and
// replaces the process with the same program and arguments; returns only
// when the variable was already set (by the user, or by the first start) or
// the program cannot be started again, and then the header check alone
// holds.
void RestartWithDecoderPixelLimit(char** argv, std::size_t maxPixels);

}  // namespace lesion::viewer

// Decoding an encoded image in memory, the one way the tool decodes every
// image, a file or an upload. libpng, libjpeg and libtiff write their own
// warnings and errors to stderr; they are kept off it, so that the user
// reads only the tool's one line about what failed.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace lesion::host {

// cv::imdecode with `flags`, stderr pointed at /dev/null meanwhile. One
// decode at a time in the process: stderr is the process's, not the
// thread's. Empty when the bytes do not decode.
cv::Mat DecodeQuietly(const unsigned char* bytes, std::size_t size, int flags);

}  // namespace lesion::host

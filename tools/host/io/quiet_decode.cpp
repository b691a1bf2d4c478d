/*
 * Decodes image bytes with the process's stderr redirected for the duration of the call, turning
 * OpenCV's exceptions into an empty Mat.
 */
#include "quiet_decode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>

#include <opencv2/imgcodecs.hpp>

namespace lesion::host {

namespace {

// stderr sent to /dev/null for the object's life, then restored.
class StderrSilenced {
public:
    StderrSilenced() {
        // Text buffered before this point must reach the real stderr, so it is flushed before the
        // descriptor changes.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the old descriptor was saved, as it could not be restored otherwise.
        if (saved_ >= 0 && null >= 0) silenced_ = ::dup2(null, STDERR_FILENO) >= 0;
        if (null >= 0) ::close(null);
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        if (silenced_) ::dup2(saved_, STDERR_FILENO);
        if (saved_ >= 0) ::close(saved_);
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_ = -1;
    bool silenced_ = false;
};

}  // namespace

cv::Mat DecodeQuietly(const unsigned char* bytes, std::size_t size, int flags) {
    // The size becomes a Mat's column count, which is an int.
    if (bytes == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return {};
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> lock(oneAtATime);
    // Declared after the lock, so it is destroyed first: stderr is restored before another thread
    // can start its own redirection.
    const StderrSilenced quiet;
    try {
        // The buffer is only read; Mat needs a non-const pointer.
        const cv::Mat encoded(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(bytes));
        return cv::imdecode(encoded, flags);
    } catch (const cv::Exception&) {
        return {};
    }
}

}  // namespace lesion::host

/*
 * Counts finished rows under a mutex and decides after each one whether a new progress line is
 * due. RowDone updates the counts and prints; Line only builds the text and relies on its caller
 * to hold the mutex.
 */
#include "batch_progress.hpp"

#include <cstdio>

namespace lesion::cli {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kLogInterval = std::chrono::seconds(30);
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
}  // namespace

// start_ is declared before shownWhen_, so it is set by the time it is copied.
BatchProgress::BatchProgress(std::size_t rows, bool terminal)
    : rows_(rows), terminal_(terminal), start_(std::chrono::steady_clock::now()), shownWhen_(start_) {}

double BatchProgress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string BatchProgress::Line() const {
    const double s = seconds();
    const double perMinute = s > 0 ? done_ * 60.0 / s : 0.0;
    char text[200];
    int n = std::snprintf(text, sizeof text, "%zu/%zu rows, %zu failed, %.0f rows/min", done_, rows_, failed_,
                          perMinute);
    // Left out before the first row, when there is no rate to divide by, and after the last. With
    // 50 of 200 rows done in 60 s, 180 s remain, shown as 3 min.
    if (done_ > 0 && done_ < rows_) {
        const double left = s / done_ * (rows_ - done_);
        std::snprintf(text + n, sizeof text - n, ", about %.0f %s left", left >= 120 ? left / 60 : left,
                      left >= 120 ? "min" : "s");
    }
    if (!terminal_) return std::string("batch: ") + text;
    const int filled = rows_ ? static_cast<int>(kBarWidth * done_ / rows_) : kBarWidth;
    return "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + text + "\033[K";
}

void BatchProgress::RowDone(bool failed, const std::string& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    failed_ += failed ? 1 : 0;
    if (failed) std::fprintf(stderr, "%sbatch: %s\n", terminal_ ? "\r\033[K" : "", failure.c_str());
    const auto now = std::chrono::steady_clock::now();
    // In a log of 200 rows, a line is due every 20. The intervals are checked only when a row
    // finishes, so one long row prints nothing meanwhile.
    const bool show = terminal_ ? (failed || now - shownWhen_ >= kRedrawInterval || done_ == rows_)
                                : (done_ == rows_ || (done_ - shownAt_) * 10 >= rows_ || now - shownWhen_ >= kLogInterval);
    if (!show) return;
    shownAt_ = done_;
    shownWhen_ = now;
    std::fprintf(stderr, "%s%s", Line().c_str(), terminal_ ? "" : "\n");
    std::fflush(stderr);
}

void BatchProgress::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminal_) std::fprintf(stderr, "%s\n", Line().c_str());
}

}  // namespace lesion::cli

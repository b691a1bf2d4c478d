// The batch's progress on stderr: on a terminal one line redrawn in place
// (a bar, the rows done and failed, the rate, the time left); otherwise, for
// logs, a line at each tenth of the rows or every 30 seconds. A failed row
// is always a line of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace lesion::cli {

class BatchProgress {
public:
    BatchProgress(std::size_t rows, bool terminal);
    // From any thread.
    void RowDone(bool failed, const std::string& failure);
    // Ends the bar's line.
    void Finish();

    std::size_t done() const { return done_; }
    std::size_t failed() const { return failed_; }
    double seconds() const;

private:
    std::string Line() const;

    std::size_t rows_;
    bool terminal_;
    std::size_t done_ = 0, failed_ = 0, shownAt_ = 0;
    std::chrono::steady_clock::time_point start_, shownWhen_;
    std::mutex mutex_;
};

}  // namespace lesion::cli

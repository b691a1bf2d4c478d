/*
 * Worker threads draw indices from one shared atomic counter while the calling thread reports
 * progress, then joins them.
 */
#include "parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace lesion::host {

void ParallelFor(std::size_t count, int jobs, const std::function<void(std::size_t)>& body,
                 const std::function<void(std::size_t)>& progress, int every_ms) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            body(i);
            ++done;
        }
    };
    // A jobs value of 0 or less counts as 1. With jobs 8 and count 3 this gives 3 threads; with
    // count 0 one thread starts, draws index 0 and ends.
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(jobs > 0 ? jobs : 1, count));
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    if (progress) {
        while (done < count) {
            progress(done);
            std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
        }
        progress(done);
    }
    for (std::thread& t : pool) t.join();
}

}  // namespace lesion::host

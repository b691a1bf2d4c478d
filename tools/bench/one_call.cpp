// One outline request on one corpus case, for memory and profile tools:
//   lesion_one_call [--corpus=DIR] [--calls=N] [--host-threads=H] [--opencv-threads=T] CASE
// decodes the case's image, calls ContourDetectKRV N times (default 1) as a
// host does and prints the number of points of the last call and the mean
// time per call. --host-threads=H makes the N calls on each of H threads at
// once (default 1) and prints the mean over all H x N calls; against H copies
// of the program run side by side it separates what threads of one process
// share (allocator, OpenCV's pool) from what the machine shares (caches,
// memory bandwidth). --opencv-threads sets OpenCV's thread count for this
// program (1: no worker threads); without it OpenCV's default stays.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_corpus.hpp"

int main(int argc, char** argv) {
    try {
        const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
        const int calls = lesion::bench::IntOptionFromArgs(argc, argv, "calls", 1);
        const int hostThreads =
            std::max(1, lesion::bench::IntOptionFromArgs(argc, argv, "host-threads", 1));
        const int threads = lesion::bench::IntOptionFromArgs(argc, argv, "opencv-threads", 0);
        if (threads > 0) cv::setNumThreads(threads);
        if (argc != 2) {
            std::fprintf(stderr,
                         "usage: lesion_one_call [--corpus=DIR] [--calls=N] [--host-threads=H] "
                         "[--opencv-threads=T] CASE\n");
            return 2;
        }
        const lesion::bench::BenchCase c = lesion::bench::LoadNamedCase(corpus, argv[1]);
        std::vector<int> results(hostThreads, 0);
        std::vector<double> milliseconds(hostThreads, 0.0);
        const auto callsOnThread = [&](int t) {
            std::vector<ContourPoint> points;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i) results[t] = lesion::bench::OutlineCase(c, points);
            milliseconds[t] = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < hostThreads; ++t) pool.emplace_back(callsOnThread, t);
        callsOnThread(0);
        for (std::thread& t : pool) t.join();
        double total = 0.0;
        for (double m : milliseconds) total += m;
        const int allCalls = calls * hostThreads;
        std::printf("%s: %d points, %.3f ms per call over %d calls on %d threads\n", c.name.c_str(),
                    results[0], allCalls > 0 ? total / allCalls : 0.0, allCalls, hostThreads);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lesion_one_call: %s\n", e.what());
        return 1;
    }
}

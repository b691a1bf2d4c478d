// One outline request on one corpus case, for memory and profile tools:
//   lesion_one_call [--corpus=DIR] [--calls=N] [--opencv-threads=T] CASE
// decodes the case's image, calls ContourDetectKRV N times (default 1) as a
// host does and prints the number of points of the last call and the mean
// time per call. --opencv-threads sets OpenCV's thread count for this
// program (1: no worker threads); without it OpenCV's default stays.
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_corpus.hpp"

int main(int argc, char** argv) {
    try {
        const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
        const int calls = lesion::bench::IntOptionFromArgs(argc, argv, "calls", 1);
        const int threads = lesion::bench::IntOptionFromArgs(argc, argv, "opencv-threads", 0);
        if (threads > 0) cv::setNumThreads(threads);
        if (argc != 2) {
            std::fprintf(stderr,
                         "usage: lesion_one_call [--corpus=DIR] [--calls=N] [--opencv-threads=T] CASE\n");
            return 2;
        }
        const lesion::bench::BenchCase c = lesion::bench::LoadNamedCase(corpus, argv[1]);
        std::vector<ContourPoint> points;
        int result = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) result = lesion::bench::OutlineCase(c, points);
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        std::printf("%s: %d points, %.3f ms per call over %d calls\n", c.name.c_str(), result,
                    calls > 0 ? elapsed.count() / calls : 0.0, calls);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lesion_one_call: %s\n", e.what());
        return 1;
    }
}

// Throughput of outline requests made from N host threads at once over the
// whole corpus, for N = 1, 2, 4, ... up to the number of processors, with
// OpenCV's own worker threads as the library finds them and with OpenCV
// limited to the calling thread (cv::setNumThreads(1), set here in
// the benchmark program only; the library itself never changes it).
//
//   lesion_thread_scaling [--corpus=DIR] [--passes=P] [--repeats=R] [--max-threads=M]
//
// Every thread takes the next case of P passes over the corpus (default 1)
// until all are done; the images are decoded before the clock starts. Each
// count of threads runs R times (default 3) in each mode, the modes taking
// turns, and keeps its fastest run, so that other load on the machine counts
// as little as it can. Each row gives, per mode, calls per second, the
// speed-up over one thread of the same mode and the efficiency (speed-up /
// N; 0.8 is the mark to reach).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_corpus.hpp"

namespace {

using lesion::bench::BenchCase;

// Seconds for `passes` passes over `cases` on `threads` threads; returns
// false in `allOutlined` when any call returned 0.
double RunOnThreads(const std::vector<BenchCase>& cases, int passes, int threads,
                    bool& allOutlined) {
    const std::size_t total = cases.size() * static_cast<std::size_t>(passes);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        std::vector<ContourPoint> points;
        for (std::size_t k = next++; k < total; k = next++)
            if (lesion::bench::OutlineCase(cases[k % cases.size()], points) == 0) failed = true;
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    allOutlined = !failed;
    return elapsed.count();
}

std::vector<int> ThreadCounts(int maxThreads) {
    std::vector<int> counts;
    for (int n = 1; n < maxThreads; n *= 2) counts.push_back(n);
    counts.push_back(maxThreads);
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
        const int passes = std::max(1, lesion::bench::IntOptionFromArgs(argc, argv, "passes", 1));
        const int repeats = std::max(1, lesion::bench::IntOptionFromArgs(argc, argv, "repeats", 3));
        const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const int maxThreads =
            std::max(1, lesion::bench::IntOptionFromArgs(argc, argv, "max-threads", processors));
        if (argc != 1) {
            std::fprintf(stderr,
                         "usage: lesion_thread_scaling [--corpus=DIR] [--passes=P] "
                         "[--repeats=R] [--max-threads=M]\n");
            return 2;
        }

        std::vector<BenchCase> cases = lesion::bench::ReadCorpusManifest(corpus);
        for (BenchCase& c : cases) lesion::bench::LoadImage(c);
        std::printf("%zu cases x %d passes, best of %d runs, %d processors, OpenCV default "
                    "threads %d\n\n",
                    cases.size(), passes, repeats, processors, cv::getNumThreads());

        // The two modes alternate within every repeat, so that a change in the
        // machine's speed during the run falls on both alike.
        const int opencvModes[] = {cv::getNumThreads(), 1};
        bool outlined = true;
        for (const int mode : opencvModes) {
            cv::setNumThreads(mode);
            RunOnThreads(cases, 1, 1, outlined);  // warm-up: caches, pools
        }
        std::printf("| host threads | calls/s, OpenCV %d threads | speed-up | efficiency "
                    "| calls/s, OpenCV 1 thread | speed-up | efficiency |\n"
                    "|---|---|---|---|---|---|---|\n",
                    opencvModes[0]);
        double single[2] = {0.0, 0.0};
        for (const int n : ThreadCounts(maxThreads)) {
            double best[2] = {0.0, 0.0};
            for (int r = 0; r < repeats; ++r)
                for (int m = 0; m < 2; ++m) {
                    cv::setNumThreads(opencvModes[m]);
                    const double seconds = RunOnThreads(cases, passes, n, outlined);
                    if (r == 0 || seconds < best[m]) best[m] = seconds;
                }
            std::printf("| %d |", n);
            for (int m = 0; m < 2; ++m) {
                const double rate = static_cast<double>(cases.size()) * passes / best[m];
                if (n == 1) single[m] = rate;
                std::printf(" %.1f | %.2f | %.2f |", rate, rate / single[m], rate / single[m] / n);
            }
            std::printf("%s\n", outlined ? "" : " (a call returned 0)");
            std::fflush(stdout);
        }
        cv::setNumThreads(opencvModes[0]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lesion_thread_scaling: %s\n", e.what());
        return 1;
    }
}

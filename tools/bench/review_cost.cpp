// What the review of an outline costs against the library call that made
// it, on the corpus at the manifest's rectangles, on one thread.
//
//   lesion_review_cost [--corpus=DIR] [--rounds=R] [--limit=K]
//
// For each case (the first K, default all) the call and the review of its
// outline are timed back to back R times (default 3), keeping each one's
// fastest round, so that other load on the machine counts as little as it
// can. Printed: the total of each over the cases, the ratio review / call of
// the totals, and the median and 95th percentile of the per-case ratios. OpenCV runs without worker threads (cv::setNumThreads(1)),
// as the evaluation runs it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_corpus.hpp"
#include "review_score.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double FastestSeconds(int rounds, Work&& work) {
    double best = INFINITY;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)))];
}

}  // namespace

int main(int argc, char** argv) try {
    const std::string dir = lesion::bench::CorpusDirFromArgs(argc, argv);
    const int rounds = std::max(1, lesion::bench::IntOptionFromArgs(argc, argv, "rounds", 3));
    const int limit = lesion::bench::IntOptionFromArgs(argc, argv, "limit", 0);
    cv::setNumThreads(1);
    std::vector<lesion::bench::BenchCase> cases = lesion::bench::ReadCorpusManifest(dir);
    if (limit > 0 && cases.size() > static_cast<std::size_t>(limit)) cases.resize(static_cast<std::size_t>(limit));

    double call = 0.0, review = 0.0;
    std::vector<double> ratio;
    for (lesion::bench::BenchCase& c : cases) {
        lesion::bench::LoadImage(c);
        std::vector<ContourPoint> points;
        int n = 0;
        const double callSeconds = FastestSeconds(rounds, [&] { n = lesion::bench::OutlineCase(c, points); });
        std::vector<cv::Point> outline;
        for (int i = 0; i < n; ++i) outline.emplace_back(points[i].x, points[i].y);
        const double reviewSeconds =
            FastestSeconds(rounds, [&] { lesion::host::ReviewOutline(c.image, c.roi, outline); });
        call += callSeconds;
        review += reviewSeconds;
        ratio.push_back(reviewSeconds / callSeconds);
    }
    std::printf("%zu cases, fastest of %d rounds, one thread\n", cases.size(), rounds);
    std::printf("| | total s | / call (totals) | / call, median case | / call, p95 case |\n|---|---|---|---|---|\n");
    std::printf("| call | %.3f | 1 | 1 | 1 |\n", call);
    std::printf("| review | %.3f | %.3f | %.3f | %.3f |\n", review, review / call, Quantile(ratio, 0.5),
                Quantile(ratio, 0.95));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "lesion_review_cost: %s\n", e.what());
    return 1;
}

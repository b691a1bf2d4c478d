// Calls on many threads at once give exactly the results of the same calls
// made one after the other: the library shares nothing between calls.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 20;

struct Job {
    std::string name;
    cv::Mat image;  // continuous, 1, 3 or 4 channels
    RoiRect roi;
};

lesion::test::CallOutcome CallOnce(const Job& job) { return lesion::test::CallLibrary(job.image, job.roi); }

// Sixteen calls over eight real cases, each as grey, colour or colour with a
// fourth byte, on its own rectangle and on the middle half of it, so that the
// threads run different sizes and working-size paths at once.
std::vector<Job> MakeJobs() {
    const auto cases = lesion::test::LoadCorpus();
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        const auto& c = cases[static_cast<std::size_t>(i) * cases.size() / 8];
        cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_COLOR);
        if (i % 3 == 0) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
        if (i % 3 == 2) cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
        const RoiRect whole{c.roi.x, c.roi.y, c.roi.width, c.roi.height};
        const RoiRect half{c.roi.x + c.roi.width / 4, c.roi.y + c.roi.height / 4,
                           c.roi.width / 2, c.roi.height / 2};
        jobs.push_back({c.name, image, whole});
        jobs.push_back({c.name + " (middle half)", image, half});
    }
    return jobs;
}

// Sixteen calls on synthetic scans, so that the test needs no corpus: three
// scans as grey, colour and colour with a fourth byte, rectangles inside the
// width band, narrower (scaled up) and wider (scaled down).
std::vector<Job> MakeSyntheticJobs() {
    std::vector<Job> jobs;
    const cv::Mat scans[] = {
        lesion::test::SyntheticLesionImage({240, 180}, {40, 30, 120, 90}, 7),
        lesion::test::SyntheticLesionImage({320, 200}, {60, 40, 200, 120}, 11),
        lesion::test::SyntheticLesionImage({160, 160}, {50, 40, 50, 70}, 13),
    };
    const RoiRect rois[][5] = {
        {{40, 30, 120, 90}, {60, 45, 80, 60}, {50, 40, 40, 60}, {20, 10, 200, 150}, {70, 50, 60, 45}},
        {{60, 40, 200, 120}, {100, 60, 120, 80}, {140, 70, 30, 50}, {30, 20, 260, 160}, {90, 50, 139, 100}},
        {{50, 40, 50, 70}, {40, 30, 70, 90}, {55, 50, 40, 50}, {10, 10, 140, 140}, {45, 35, 60, 80}},
    };
    for (int s = 0; s < 3; ++s) {
        cv::Mat image = scans[s];
        if (s == 1) cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        if (s == 2) cv::cvtColor(image, image, cv::COLOR_GRAY2BGRA);
        for (int r = 0; r < 5; ++r)
            jobs.push_back({"scan " + std::to_string(s) + ", rectangle " + std::to_string(r), image, rois[s][r]});
    }
    jobs.push_back({"scan 0 again, whole image", scans[0], {0, 0, 240, 180}});
    return jobs;
}

// Every job once on this thread, then all of them on kThreads threads at
// once: each call must give what it gave alone.
void ExpectTheSingleThreadedResults(const std::vector<Job>& jobs) {
    std::vector<lesion::test::CallOutcome> expected;
    for (const Job& job : jobs) {
        expected.push_back(CallOnce(job));
        ASSERT_GT(expected.back().n, 0) << job.name;
    }

    std::atomic<int> ready{0};
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together so that the calls overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int k = 0; k < kCallsPerThread; ++k) {
                // 7 is coprime with the 16 jobs: at each step the threads
                // all run different jobs.
                const std::size_t j = static_cast<std::size_t>(t * 7 + k) % jobs.size();
                if (!(CallOnce(jobs[j]) == expected[j]))
                    mismatches[t].push_back(jobs[j].name + " on thread " + std::to_string(t) +
                                            ", call " + std::to_string(k));
            }
        });
    }
    for (auto& th : threads) th.join();

    for (const auto& list : mismatches)
        for (const auto& m : list) ADD_FAILURE() << "differs from the single-threaded result: " << m;
}

TEST(Concurrency, SixteenThreadsGiveTheSingleThreadedResults) {
    LESION_REQUIRE_CORPUS();
    ExpectTheSingleThreadedResults(MakeJobs());
}

TEST(Concurrency, SixteenThreadsOnSyntheticScansGiveTheSingleThreadedResults) {
    ExpectTheSingleThreadedResults(MakeSyntheticJobs());
}

}  // namespace

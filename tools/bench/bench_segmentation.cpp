// Timing of one outline request on six corpus cases: the whole call through
// ContourDetectKRV, each stage of the pipeline on the same working images,
// the operations inside the level-set steps, and the 62 window
// convolutions of one evolution alone, through cv::filter2D as Conv2Same
// makes them (window_convolutions, the yardstick of the call) and through
// the evolution's WindowConvolution (window_sums; window_sums/PATH on each
// transform path the CPU has).
//
//   lesion_bench_segmentation [--corpus=DIR] [--opencv-threads=N] [--paired-rounds=K]
//                             [--corpus-ratios=K] [benchmark flags]
//
// By default every benchmark runs 10 repetitions, interleaved at random, and
// reports their median; the summary table at the end gives, per case, the
// median of the call, of the convolutions, of the window sums, their share
// of the call and the ratio call / convolutions. A second table times the
// call and its convolutions back to back K times (default 41, 0: not at all)
// and gives the median ratio, which holds steady on a machine whose speed
// drifts under other load.
// --corpus-ratios=K times, instead of all that, every corpus case's call and
// its convolutions back to back K times, and gives the median and the 95th
// percentile over the cases of their per-case median ratios.
// --opencv-threads=N sets OpenCV's thread count for this program only
// (N = 1: no worker threads); without it OpenCV's default stays.
// The SIMD path is the best the CPU has, as OpenCV reports it:
// OPENCV_CPU_DISABLE=AVX512F (AVX512F,AVX2) measures the AVX2 (SSE2) path.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_corpus.hpp"
#include "initmask/initmask.hpp"
#include "levelset/levelset.hpp"
#include "maskops/maskops.hpp"
#include "pipeline/pipeline.hpp"

namespace {

using lesion::bench::BenchCase;

// The cases: scaled to 102 x 64 with scale 5, scaled to 102 x 69 with
// scale 7, and unscaled at 137 x 101 (scale 5), near the top of the band;
// then scaled to 102 x 76 with scale 5 and with scale 7, and unscaled at
// 137 x 110 (scale 5).
const char* const kCaseNames[] = {"malignant_015", "benign_102", "benign_039",
                                  "benign_152",    "benign_109", "benign_351"};

// Every intermediate of one request, made once with the library's own
// operations, so that each stage can be timed on its real inputs.
struct Request {
    BenchCase c;
    cv::Mat grey;      // the rectangle's pixels
    cv::Rect greyRoi;  // the rectangle in `grey`: all of it
    cv::Mat working;
    cv::Mat priorMap;
    cv::Mat rawMask;      // EstimateInitialMask's mask
    cv::Mat initialMask;  // after KeepLargestRegion
    lesion::RsfParameters parameters{};
    lesion::RsfFixedTerms fixed;
    cv::Mat startPhi;
    std::vector<cv::Mat> boundedPhi;  // phi after the boundary condition, per step
    std::vector<cv::Mat> heaviside;
    std::vector<std::pair<cv::Mat, cv::Mat>> fits;
    std::vector<cv::Mat> convolutionInputs;  // the 62 images Conv2Same sees
    cv::Mat evolvedMask;
    cv::Mat resultMask;  // EvolveLevelSet's output, working size
    cv::Mat binarised;   // scaled back and binarised
};

// The grey copy of the rectangle that the entry point makes.
cv::Mat EntryGrey(const BenchCase& c) {
    const cv::Mat region = c.image(c.roi);
    cv::Mat grey;
    if (region.channels() == 1)
        grey = region.clone();
    else
        cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY, 0);
    return grey;
}

Request Prepare(BenchCase c) {
    Request r;
    r.c = std::move(c);
    // One whole call first: the C library's allocator adapts its thresholds
    // to the first large blocks freed, and every stage is then timed with the
    // allocator as a host that has made calls finds it.
    std::vector<ContourPoint> points;
    lesion::bench::OutlineCase(r.c, points);
    r.grey = EntryGrey(r.c);
    r.greyRoi = cv::Rect(0, 0, r.grey.cols, r.grey.rows);
    r.working = lesion::PrepareWorkingImage(r.grey(r.greyRoi));
    lesion::InitialEstimate initial = lesion::EstimateInitialMask(r.working);
    r.priorMap = initial.priorMap;
    r.rawMask = initial.mask;
    lesion::KeepLargestRegion(r.rawMask, r.initialMask);

    r.parameters =
        lesion::ChooseRsfParameters(lesion::MeanGreyUnderMask(r.working, r.initialMask));
    r.fixed = lesion::MakeRsfFixedTerms(r.priorMap, r.parameters.sigma);
    r.convolutionInputs = {r.fixed.image, cv::Mat::ones(r.priorMap.rows, r.priorMap.cols, CV_64F)};

    r.startPhi = lesion::InitialLevelSet(r.initialMask);
    cv::Mat phi = r.startPhi.clone();
    lesion::RsfWorkspace workspace;
    for (int step = 0; step < r.parameters.steps; ++step) {
        cv::Mat bounded = phi.clone();
        lesion::ApplyNeumannBoundary(bounded);
        r.boundedPhi.push_back(bounded);
        cv::Mat h, f1, f2, scratch;
        lesion::SmoothedHeaviside(bounded, r.parameters.epsilon, h);
        lesion::LocalFits(r.fixed, h, f1, f2, scratch);
        r.heaviside.push_back(h);
        r.fits.emplace_back(f1, f2);
        // A step convolves H, I * H and the data force's two sums of the
        // fits; the fits stand in for those sums, which have their size and
        // type (the convolution's time does not depend on the values).
        r.convolutionInputs.insert(r.convolutionInputs.end(), {h, r.fixed.image.mul(h), f1, f2});
        lesion::RsfUpdate(phi, r.fixed, r.parameters, workspace);
    }
    r.evolvedMask = lesion::EvolvedMask(phi);
    r.resultMask = lesion::EvolveLevelSet(r.working, r.priorMap, r.initialMask);
    r.binarised = lesion::ScaleBackAndBinarise(r.resultMask, r.c.roi.size());
    return r;
}

// Medians of every benchmark, kept for the summary table.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !seenAggregate_))
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        for (const Run& run : runs)
            if (!run.aggregate_name.empty()) seenAggregate_ = true;
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) const {
        const auto it = medians_.find(name);
        return it == medians_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> medians_;
    bool seenAggregate_ = false;
};

// The 62 convolutions of one evolution as the evolution makes them: the
// windowed image and the window mass into new matrices, the 60 of the steps
// into a matrix kept across steps.
void WindowConvolutions(const Request& r, cv::Mat& kept) {
    const cv::Mat& window = r.fixed.window;
    benchmark::DoNotOptimize(lesion::Conv2Same(r.convolutionInputs[0], window).data);
    benchmark::DoNotOptimize(lesion::Conv2Same(r.convolutionInputs[1], window).data);
    for (std::size_t input = 2; input < r.convolutionInputs.size(); ++input)
        lesion::Conv2Same(r.convolutionInputs[input], window, kept);
    benchmark::DoNotOptimize(kept.data);
}

// The same 62 window sums as the evolution makes them: one WindowConvolution
// made for the working size and the window (its transforms on `path`), then
// its calls.
void WindowSums(const Request& r, cv::Mat& kept, lesion::SimdPath path) {
    lesion::WindowConvolution convolution(r.priorMap.size(), r.fixed.window, path);
    cv::Mat windowedImage, windowMass;
    convolution.Apply(r.convolutionInputs[0], windowedImage);
    convolution.Apply(r.convolutionInputs[1], windowMass);
    for (std::size_t input = 2; input < r.convolutionInputs.size(); ++input)
        convolution.Apply(r.convolutionInputs[input], kept);
    benchmark::DoNotOptimize(windowedImage.data);
    benchmark::DoNotOptimize(windowMass.data);
    benchmark::DoNotOptimize(kept.data);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

// The call and its 62 convolutions timed back to back, `rounds` times (the
// order alternating), so that a machine whose speed drifts while it runs
// slows both alike; the median of the per-round ratios.
struct PairedRatio {
    double call = 0.0, convolutions = 0.0, ratio = 0.0;
};
PairedRatio MeasurePaired(const Request& r, int rounds) {
    using Clock = std::chrono::steady_clock;
    std::vector<ContourPoint> points;
    cv::Mat kept;
    std::vector<double> calls, convolutions, ratios;
    for (int k = 0; k < rounds; ++k) {
        double callMs = 0.0, convMs = 0.0;
        for (int half = 0; half < 2; ++half) {
            const bool callFirst = k % 2 == 0;
            const auto start = Clock::now();
            if ((half == 0) == callFirst)
                benchmark::DoNotOptimize(lesion::bench::OutlineCase(r.c, points));
            else
                WindowConvolutions(r, kept);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ((half == 0) == callFirst ? callMs : convMs) = ms;
        }
        calls.push_back(callMs);
        convolutions.push_back(convMs);
        ratios.push_back(callMs / convMs);
    }
    return {Median(calls), Median(convolutions), Median(ratios)};
}

// The window sums are also timed on each transform path the CPU has.
const std::pair<lesion::SimdPath, const char*> kSimdPaths[] = {
    {lesion::SimdPath::kScalar, "scalar"},
    {lesion::SimdPath::kSse2, "SSE2"},
    {lesion::SimdPath::kAvx2, "AVX2"},
    {lesion::SimdPath::kAvx512, "AVX-512"}};

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Every benchmark is named after the function it times (a stage of the
// call, a part of EvolveLevelSet, an operation of RsfUpdate); the parts
// that run inline in their caller have a lower-case name.
// Not const: the evolution's operations convolve through the request's fixed
// terms, which writes their convolution's tile buffer.
void RegisterCase(Request& r) {
    const std::string n = r.c.name + "/";
    Request* q = &r;

    Register(n + "ContourDetectKRV", [q](benchmark::State& s) {
        std::vector<ContourPoint> points;
        for (auto _ : s) benchmark::DoNotOptimize(lesion::bench::OutlineCase(q->c, points));
    });
    Register(n + "window_convolutions", [q](benchmark::State& s) {
        cv::Mat kept;
        for (auto _ : s) WindowConvolutions(*q, kept);
    });
    Register(n + "window_sums", [q](benchmark::State& s) {
        cv::Mat kept;
        for (auto _ : s) WindowSums(*q, kept, lesion::BestSimdPath());
    });
    for (const auto& [path, name] : kSimdPaths) {
        if (!lesion::SimdPathAvailable(path)) continue;
        const lesion::SimdPath p = path;
        Register(n + "window_sums/" + name, [q, p](benchmark::State& s) {
            cv::Mat kept;
            for (auto _ : s) WindowSums(*q, kept, p);
        });
    }

    Register(n + "ContourDetectKRV/grey_copy", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(EntryGrey(q->c).data);
    });
    Register(n + "SegmentLesion/PrepareWorkingImage", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(lesion::PrepareWorkingImage(q->grey(q->greyRoi)).data);
    });
    Register(n + "SegmentLesion/EstimateInitialMask", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(lesion::EstimateInitialMask(q->working).mask.data);
    });
    Register(n + "SegmentLesion/KeepLargestRegion", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat mask = q->rawMask.clone();
            lesion::KeepLargestRegion(mask, mask);
            benchmark::DoNotOptimize(mask.data);
        }
    });
    Register(n + "SegmentLesion/EvolveLevelSet", [q](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(lesion::EvolveLevelSet(q->working, q->priorMap, q->initialMask).data);
    });
    Register(n + "SegmentLesion/ScaleBackAndBinarise", [q](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(lesion::ScaleBackAndBinarise(q->resultMask, q->c.roi.size()).data);
    });
    Register(n + "SegmentLesion/ExtractOutputContour", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(lesion::ExtractOutputContour(q->binarised).data());
    });

    // EvolveLevelSet in its three parts.
    Register(n + "EvolveLevelSet/setup", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat phi = lesion::InitialLevelSet(q->initialMask);
            const lesion::RsfParameters parameters =
                lesion::ChooseRsfParameters(lesion::MeanGreyUnderMask(q->working, q->initialMask));
            const lesion::RsfFixedTerms fixed =
                lesion::MakeRsfFixedTerms(q->priorMap, parameters.sigma);
            benchmark::DoNotOptimize(phi.data);
            benchmark::DoNotOptimize(fixed.windowMass.data);
        }
    });
    Register(n + "EvolveLevelSet/RsfUpdate", [q](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            cv::Mat phi = q->startPhi.clone();
            s.ResumeTiming();
            lesion::RsfWorkspace workspace;
            for (int step = 0; step < q->parameters.steps; ++step)
                lesion::RsfUpdate(phi, q->fixed, q->parameters, workspace);
            benchmark::DoNotOptimize(phi.data);
        }
    });
    Register(n + "EvolveLevelSet/AssembleResultMask", [q](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(lesion::AssembleResultMask(q->initialMask, q->evolvedMask).data);
    });

    // The operations of RsfUpdate, each summed over the evolution's recorded
    // inputs, writing into one kept workspace as the evolution does.
    Register(n + "RsfUpdate/ApplyNeumannBoundary", [q](benchmark::State& s) {
        std::vector<cv::Mat> phis;
        for (const cv::Mat& phi : q->boundedPhi) phis.push_back(phi.clone());
        for (auto _ : s)
            for (cv::Mat& phi : phis) benchmark::DoNotOptimize(lesion::ApplyNeumannBoundary(phi).data);
    });
    Register(n + "RsfUpdate/Curvature", [q](benchmark::State& s) {
        lesion::RsfWorkspace workspace;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi)
                lesion::Curvature(phi, workspace.curvature, workspace.normalRows);
        benchmark::DoNotOptimize(workspace.curvature.data);
    });
    Register(n + "RsfUpdate/SmoothedHeaviside", [q](benchmark::State& s) {
        lesion::RsfWorkspace workspace;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi)
                lesion::SmoothedHeaviside(phi, q->parameters.epsilon, workspace.heaviside);
        benchmark::DoNotOptimize(workspace.heaviside.data);
    });
    Register(n + "RsfUpdate/LocalFits", [q](benchmark::State& s) {
        lesion::RsfWorkspace workspace;
        for (auto _ : s)
            for (const cv::Mat& h : q->heaviside)
                lesion::LocalFits(q->fixed, h, workspace.f1, workspace.f2, workspace.scratch);
        benchmark::DoNotOptimize(workspace.f2.data);
    });
    Register(n + "RsfUpdate/DataForce", [q](benchmark::State& s) {
        cv::Mat force, scratch1, scratch2;
        for (auto _ : s)
            for (const auto& f : q->fits)
                lesion::DataForce(q->fixed, f.first, f.second, q->parameters.lambda1,
                                  q->parameters.lambda2, force, scratch1, scratch2);
        benchmark::DoNotOptimize(force.data);
    });
}

void PrintSummary(const SummaryReporter& reporter, const std::vector<Request>& requests,
                  int pairedRounds) {
    std::printf("\nMedians of the benchmarks above:\n"
                "| case | working size | scale | call (ms) | 62 convolutions (ms) | "
                "window sums (ms) | window sum share | call / convolutions |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const Request& r : requests) {
        const double call = reporter.Median(r.c.name + "/ContourDetectKRV");
        const double conv = reporter.Median(r.c.name + "/window_convolutions");
        const double sums = reporter.Median(r.c.name + "/window_sums");
        if (call <= 0.0 || conv <= 0.0) continue;
        std::printf("| %s | %d x %d | %g | %.3f | %.3f | %.3f | %.1f%% | %.3f |\n",
                    r.c.name.c_str(), r.working.cols, r.working.rows, r.parameters.sigma, call,
                    conv, sums, 100.0 * sums / call, call / conv);
    }

    // Every stage and step operation, one column per case.
    static const char* const kParts[] = {
        "ContourDetectKRV", "window_convolutions", "window_sums", "window_sums/scalar",
        "window_sums/SSE2", "window_sums/AVX2", "window_sums/AVX-512", "ContourDetectKRV/grey_copy",
        "SegmentLesion/PrepareWorkingImage", "SegmentLesion/EstimateInitialMask",
        "SegmentLesion/KeepLargestRegion", "SegmentLesion/EvolveLevelSet", "EvolveLevelSet/setup",
        "EvolveLevelSet/RsfUpdate", "EvolveLevelSet/AssembleResultMask",
        "SegmentLesion/ScaleBackAndBinarise", "SegmentLesion/ExtractOutputContour",
        "RsfUpdate/ApplyNeumannBoundary", "RsfUpdate/Curvature", "RsfUpdate/SmoothedHeaviside",
        "RsfUpdate/LocalFits", "RsfUpdate/DataForce"};
    std::printf("\n| median (ms) |");
    for (const Request& r : requests) std::printf(" %s |", r.c.name.c_str());
    std::printf("\n|---|");
    for (std::size_t k = 0; k < requests.size(); ++k) std::printf("---|");
    std::printf("\n");
    for (const char* part : kParts) {
        bool any = false;
        for (const Request& r : requests) any = any || reporter.Median(r.c.name + "/" + part) > 0.0;
        if (!any) continue;
        std::printf("| %s |", part);
        for (const Request& r : requests) std::printf(" %.3f |", reporter.Median(r.c.name + "/" + part));
        std::printf("\n");
    }

    if (pairedRounds <= 0) return;
    std::printf("\nCall and convolutions back to back, medians of %d rounds:\n"
                "| case | call (ms) | 62 convolutions (ms) | call / convolutions |\n"
                "|---|---|---|---|\n", pairedRounds);
    for (const Request& r : requests) {
        const PairedRatio p = MeasurePaired(r, pairedRounds);
        std::printf("| %s | %.3f | %.3f | %.3f |\n", r.c.name.c_str(), p.call, p.convolutions,
                    p.ratio);
    }
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0.0;
    const std::size_t k =
        std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    return values[k];
}

const char* SimdPathName(lesion::SimdPath path) {
    for (const auto& [p, name] : kSimdPaths)
        if (p == path) return name;
    return "?";
}

// The paired ratio of every corpus case, one case at a time.
int MeasureCorpusRatios(const std::string& corpus, int rounds) {
    std::vector<lesion::bench::BenchCase> cases = lesion::bench::ReadCorpusManifest(corpus);
    std::vector<double> ratios, calls, convolutions;
    std::vector<std::pair<double, std::string>> byRatio;
    for (lesion::bench::BenchCase& c : cases) {
        lesion::bench::LoadImage(c);
        const Request r = Prepare(std::move(c));
        const PairedRatio p = MeasurePaired(r, rounds);
        ratios.push_back(p.ratio);
        calls.push_back(p.call);
        convolutions.push_back(p.convolutions);
        byRatio.emplace_back(p.ratio, r.c.name);
    }
    std::sort(byRatio.rbegin(), byRatio.rend());
    std::printf("\nEvery corpus case's call and 62 convolutions back to back, medians of %d rounds, "
                "on the %s path:\n"
                "| cases | call / convolutions: median | p95 | call (ms): median | p95 | "
                "62 convolutions (ms): median |\n|---|---|---|---|---|---|\n"
                "| %zu | %.3f | %.3f | %.3f | %.3f | %.3f |\n",
                rounds, SimdPathName(lesion::BestSimdPath()), ratios.size(), Median(ratios),
                Percentile(ratios, 0.95), Median(calls), Percentile(calls, 0.95), Median(convolutions));
    std::printf("highest ratios:");
    for (std::size_t k = 0; k < std::min<std::size_t>(5, byRatio.size()); ++k)
        std::printf(" %s %.3f", byRatio[k].second.c_str(), byRatio[k].first);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
    const int opencvThreads = lesion::bench::IntOptionFromArgs(argc, argv, "opencv-threads", 0);
    const int pairedRounds = lesion::bench::IntOptionFromArgs(argc, argv, "paired-rounds", 41);
    const int corpusRounds = lesion::bench::IntOptionFromArgs(argc, argv, "corpus-ratios", 0);
    if (opencvThreads > 0) cv::setNumThreads(opencvThreads);
    if (corpusRounds > 0) {
        try {
            return MeasureCorpusRatios(corpus, corpusRounds);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lesion_bench_segmentation: %s\n", e.what());
            return 1;
        }
    }

    // Ten repetitions and their median unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitionsGiven = true;
    std::string repetitions = "--benchmark_repetitions=10";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    std::vector<Request> requests;
    try {
        for (const char* name : kCaseNames)
            requests.push_back(Prepare(lesion::bench::LoadNamedCase(corpus, name)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lesion_bench_segmentation: %s\n", e.what());
        return 1;
    }
    for (Request& r : requests) RegisterCase(r);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter, requests, pairedRounds);
    benchmark::Shutdown();
    return 0;
}

// Timing of one outline request on six corpus cases: the whole call through
// ContourDetectKRV, each stage of the pipeline on the same working images,
// the operations inside the 15 level-set steps, and the 62 window
// convolutions of one evolution alone, through cv::filter2D as Conv2Same
// makes them (window_convolutions, the yardstick of the call) and through
// the evolution's WindowConvolution (window_sums).
//
//   lesion_bench_segmentation [--corpus=DIR] [--opencv-threads=N] [--paired-rounds=K]
//                             [benchmark flags]
//
// By default every benchmark runs 10 repetitions, interleaved at random, and
// reports their median; the summary table at the end gives, per case, the
// median of the call, of the convolutions, of the window sums, their share
// of the call and the ratio call / convolutions. A second table times the
// call and its convolutions back to back K times (default 41, 0: not at all)
// and gives the median ratio, which holds steady on a machine whose speed
// drifts under other load.
// --opencv-threads=N sets OpenCV's thread count for this program only
// (N = 1: no worker threads); without it OpenCV's default stays.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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

constexpr int kSteps = 15;
constexpr double kLengthWeight = 170.0;
constexpr double kTimeStep = 0.1;
constexpr double kRegularisationWeight = 1.0;
constexpr double kPositiveSideWeight = 1.0;
constexpr double kHeavisideWidth = 1.0;

// Every intermediate of one request, made once with the library's own
// operations, so that each stage can be timed on its real inputs.
struct Request {
    BenchCase c;
    cv::Mat grey;      // the rectangle's pixels
    cv::Rect greyRoi;  // the rectangle in `grey`: all of it
    cv::Mat working;
    cv::Mat map;
    cv::Mat rawMask;      // EstimateInitialMask's mask
    cv::Mat initialMask;  // after KeepLargestRegion
    lesion::RsfWeights weights{};
    cv::Mat image, window, windowedImage, windowMass;
    std::shared_ptr<lesion::WindowConvolution> convolution;  // the evolution's window sums
    cv::Mat startPhi;
    std::vector<cv::Mat> boundedPhi;  // phi after the boundary condition, per step
    std::vector<cv::Mat> heaviside;
    std::vector<std::pair<cv::Mat, cv::Mat>> fits;
    std::vector<cv::Mat> convolutionInputs;  // the 62 images Conv2Same sees
    cv::Mat evolvedMask;
    cv::Mat resultMask;  // EvolveLevelSet's output, working size
    cv::Mat binarised;   // scaled back and binarised
};

cv::Mat StartPhi(const cv::Mat& initialMask) {
    cv::Mat phi(initialMask.rows, initialMask.cols, CV_64FC1, cv::Scalar(2.0));
    phi.setTo(-2.0, initialMask == 255);
    return phi;
}

void ScaleBackAndBinarise(cv::Mat& mask, cv::Size roiSize) {
    if (mask.size() != roiSize) cv::resize(mask, mask, roiSize, 0.0, 0.0, cv::INTER_LANCZOS4);
    cv::threshold(mask, mask, 50.0, 255.0, cv::THRESH_BINARY);
}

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
    r.working = lesion::PrepareWorkingImage(r.grey, r.greyRoi);
    r.map = lesion::EstimateInitialMask(r.working, r.rawMask);
    lesion::KeepLargestRegion(r.rawMask, r.initialMask);

    r.weights = lesion::ChooseRsfWeights(lesion::MeanGreyUnderMask(r.working, r.initialMask));
    r.map.convertTo(r.image, CV_64F, 1.0, 0.0);
    r.window = lesion::GaussianWindow(r.weights.sigma);
    const cv::Mat ones = cv::Mat::ones(r.map.rows, r.map.cols, CV_64F);
    r.windowedImage = lesion::Conv2Same(r.image, r.window);
    r.windowMass = lesion::Conv2Same(ones, r.window);
    r.convolutionInputs = {r.image, ones};
    r.convolution = std::make_shared<lesion::WindowConvolution>(r.map.size(), r.window);

    r.startPhi = StartPhi(r.initialMask);
    cv::Mat phi = r.startPhi.clone();
    const double lambda2 = r.weights.lambda2;
    for (int step = 0; step < kSteps; ++step) {
        phi = lesion::ApplyNeumannBoundary(phi);
        r.boundedPhi.push_back(phi.clone());
        const cv::Mat h = lesion::SmoothedHeaviside(phi, kHeavisideWidth);
        const auto fits = lesion::LocalFits(r.window, r.image, r.windowedImage, r.windowMass, h);
        r.heaviside.push_back(h);
        r.fits.push_back(fits);
        const cv::Mat weightedF1 = kPositiveSideWeight * fits.first;
        const cv::Mat weightedF2 = lambda2 * fits.second;
        const cv::Mat s2 = weightedF1.mul(fits.first) - weightedF2.mul(fits.second);
        const cv::Mat s1 = weightedF1 - weightedF2;
        r.convolutionInputs.insert(r.convolutionInputs.end(), {h, r.image.mul(h), s1, s2});
        phi = lesion::RsfUpdate(phi, r.image, r.window, r.windowedImage, r.windowMass,
                                kLengthWeight, kTimeStep, kRegularisationWeight,
                                kPositiveSideWeight, lambda2, kHeavisideWidth);
    }
    r.evolvedMask = lesion::EvolvedMask(phi);
    lesion::EvolveLevelSet(r.working, r.map, r.initialMask, r.resultMask);
    r.binarised = r.resultMask.clone();
    ScaleBackAndBinarise(r.binarised, r.c.roi.size());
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
    benchmark::DoNotOptimize(lesion::Conv2Same(r.convolutionInputs[0], r.window).data);
    benchmark::DoNotOptimize(lesion::Conv2Same(r.convolutionInputs[1], r.window).data);
    for (std::size_t k = 2; k < r.convolutionInputs.size(); ++k)
        lesion::Conv2Same(r.convolutionInputs[k], r.window, kept);
    benchmark::DoNotOptimize(kept.data);
}

// The same 62 window sums as the evolution now makes them: one
// WindowConvolution made for the working size and the window, then its calls.
void WindowSums(const Request& r, cv::Mat& kept) {
    lesion::WindowConvolution convolution(r.map.size(), r.window);
    cv::Mat windowedImage, windowMass;
    convolution.Apply(r.convolutionInputs[0], windowedImage);
    convolution.Apply(r.convolutionInputs[1], windowMass);
    for (std::size_t k = 2; k < r.convolutionInputs.size(); ++k)
        convolution.Apply(r.convolutionInputs[k], kept);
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

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void RegisterCase(const Request& r) {
    const std::string n = r.c.name + "/";
    const Request* q = &r;

    Register(n + "call", [q](benchmark::State& s) {
        std::vector<ContourPoint> points;
        for (auto _ : s) benchmark::DoNotOptimize(lesion::bench::OutlineCase(q->c, points));
    });
    Register(n + "window_convolutions", [q](benchmark::State& s) {
        cv::Mat kept;
        for (auto _ : s) WindowConvolutions(*q, kept);
    });
    Register(n + "window_sums", [q](benchmark::State& s) {
        cv::Mat kept;
        for (auto _ : s) WindowSums(*q, kept);
    });

    Register(n + "stage/entry_grey", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(EntryGrey(q->c).data);
    });
    Register(n + "stage/working_image", [q](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(lesion::PrepareWorkingImage(q->grey, q->greyRoi).data);
    });
    Register(n + "stage/initial_mask", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat mask;
            benchmark::DoNotOptimize(lesion::EstimateInitialMask(q->working, mask).data);
        }
    });
    Register(n + "stage/largest_region", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat mask = q->rawMask.clone();
            lesion::KeepLargestRegion(mask, mask);
            benchmark::DoNotOptimize(mask.data);
        }
    });
    Register(n + "stage/level_set", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat result;
            lesion::EvolveLevelSet(q->working, q->map, q->initialMask, result);
            benchmark::DoNotOptimize(result.data);
        }
    });
    Register(n + "stage/scale_back", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat mask = q->resultMask.clone();
            ScaleBackAndBinarise(mask, q->c.roi.size());
            benchmark::DoNotOptimize(mask.data);
        }
    });
    Register(n + "stage/output_contour", [q](benchmark::State& s) {
        for (auto _ : s) {
            lesion::Contour out;
            lesion::ExtractOutputContour(q->binarised, out);
            benchmark::DoNotOptimize(out.data());
        }
    });

    // The level-set stage in its three parts.
    Register(n + "level_set/setup", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat phi = StartPhi(q->initialMask);
            const lesion::RsfWeights w =
                lesion::ChooseRsfWeights(lesion::MeanGreyUnderMask(q->working, q->initialMask));
            cv::Mat image;
            q->map.convertTo(image, CV_64F, 1.0, 0.0);
            const cv::Mat window = lesion::GaussianWindow(w.sigma);
            lesion::WindowConvolution convolution(q->map.size(), window);
            cv::Mat ki, kone;
            convolution.Apply(image, ki);
            convolution.Apply(cv::Mat::ones(q->map.rows, q->map.cols, CV_64F), kone);
            benchmark::DoNotOptimize(phi.data);
            benchmark::DoNotOptimize(ki.data);
            benchmark::DoNotOptimize(kone.data);
        }
    });
    Register(n + "level_set/15_steps", [q](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            cv::Mat phi = q->startPhi.clone();
            s.ResumeTiming();
            lesion::RsfWorkspace workspace;
            workspace.convolution = q->convolution.get();
            for (int step = 0; step < kSteps; ++step)
                phi = lesion::RsfUpdate(phi, q->image, q->window, q->windowedImage, q->windowMass,
                                        kLengthWeight, kTimeStep, kRegularisationWeight,
                                        kPositiveSideWeight, q->weights.lambda2, kHeavisideWidth,
                                        workspace);
            benchmark::DoNotOptimize(phi.data);
        }
    });
    Register(n + "level_set/result_mask", [q](benchmark::State& s) {
        for (auto _ : s) {
            cv::Mat evolved = q->evolvedMask.clone();
            benchmark::DoNotOptimize(lesion::AssembleResultMask(q->initialMask, evolved).data);
        }
    });

    // The operations of the 15 steps, each summed over the 15 recorded inputs,
    // in the forms the evolution uses (writing into one kept workspace).
    Register(n + "steps/boundary", [q](benchmark::State& s) {
        std::vector<cv::Mat> phis;
        for (const cv::Mat& phi : q->boundedPhi) phis.push_back(phi.clone());
        for (auto _ : s)
            for (cv::Mat& phi : phis) benchmark::DoNotOptimize(lesion::ApplyNeumannBoundary(phi).data);
    });
    Register(n + "steps/curvature", [q](benchmark::State& s) {
        lesion::RsfWorkspace w;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi) lesion::Curvature(phi, w.curvature, w.normalRows);
        benchmark::DoNotOptimize(w.curvature.data);
    });
    Register(n + "steps/dirac", [q](benchmark::State& s) {
        cv::Mat dirac;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi) lesion::SmoothedDirac(phi, kHeavisideWidth, dirac);
        benchmark::DoNotOptimize(dirac.data);
    });
    Register(n + "steps/heaviside", [q](benchmark::State& s) {
        lesion::RsfWorkspace w;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi)
                lesion::SmoothedHeaviside(phi, kHeavisideWidth, w.heaviside);
        benchmark::DoNotOptimize(w.heaviside.data);
    });
    Register(n + "steps/local_fits", [q](benchmark::State& s) {
        lesion::RsfWorkspace w;
        for (auto _ : s)
            for (const cv::Mat& h : q->heaviside)
                lesion::LocalFits(q->window, q->image, q->windowedImage, q->windowMass, h, w.f1, w.f2,
                                  w.scratch, q->convolution.get());
        benchmark::DoNotOptimize(w.f2.data);
    });
    Register(n + "steps/data_force", [q](benchmark::State& s) {
        cv::Mat force, scratch1, scratch2;
        for (auto _ : s)
            for (const auto& f : q->fits)
                lesion::DataForce(q->image, q->window, q->windowMass, f.first, f.second,
                                  kPositiveSideWeight, q->weights.lambda2, force, scratch1,
                                  scratch2, q->convolution.get());
        benchmark::DoNotOptimize(force.data);
    });
    Register(n + "steps/laplacian", [q](benchmark::State& s) {
        cv::Mat laplacian;
        for (auto _ : s)
            for (const cv::Mat& phi : q->boundedPhi)
                cv::Laplacian(phi, laplacian, CV_64F, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
        benchmark::DoNotOptimize(laplacian.data);
    });
}

void PrintSummary(const SummaryReporter& reporter, const std::vector<Request>& requests,
                  int pairedRounds) {
    std::printf("\nMedians of the benchmarks above:\n"
                "| case | working size | scale | call (ms) | 62 convolutions (ms) | "
                "window sums (ms) | window sum share | call / convolutions |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const Request& r : requests) {
        const double call = reporter.Median(r.c.name + "/call");
        const double conv = reporter.Median(r.c.name + "/window_convolutions");
        const double sums = reporter.Median(r.c.name + "/window_sums");
        if (call <= 0.0 || conv <= 0.0) continue;
        std::printf("| %s | %d x %d | %g | %.3f | %.3f | %.3f | %.1f%% | %.3f |\n",
                    r.c.name.c_str(), r.working.cols, r.working.rows, r.weights.sigma, call, conv,
                    sums, 100.0 * sums / call, call / conv);
    }

    // Every stage and step operation, one column per case.
    static const char* const kParts[] = {
        "call", "window_convolutions", "window_sums", "stage/entry_grey", "stage/working_image",
        "stage/initial_mask", "stage/largest_region", "stage/level_set", "level_set/setup",
        "level_set/15_steps", "level_set/result_mask", "stage/scale_back", "stage/output_contour",
        "steps/boundary", "steps/curvature", "steps/dirac", "steps/heaviside", "steps/local_fits",
        "steps/data_force", "steps/laplacian"};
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

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = lesion::bench::CorpusDirFromArgs(argc, argv);
    const int opencvThreads = lesion::bench::IntOptionFromArgs(argc, argv, "opencv-threads", 0);
    const int pairedRounds = lesion::bench::IntOptionFromArgs(argc, argv, "paired-rounds", 41);
    if (opencvThreads > 0) cv::setNumThreads(opencvThreads);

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
    for (const Request& r : requests) RegisterCase(r);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter, requests, pairedRounds);
    benchmark::Shutdown();
    return 0;
}

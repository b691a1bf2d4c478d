#include "evaluation_run.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

#ifdef _WIN32
#include <io.h>
#define LESION_ISATTY _isatty
#define LESION_STDERR_FD 2
#else
#include <unistd.h>
#define LESION_ISATTY isatty
#define LESION_STDERR_FD STDERR_FILENO
#endif

#include "decode_image.hpp"
#include "image_files.hpp"
#include "input_error.hpp"
#include "library_call.hpp"
#include "overlap_score.hpp"
#include "parallel_for.hpp"

namespace lesion::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A case's image and expert mask, decoded once for all its runs, and the
// expert's measurements and descriptors; `problem` says why there are none.
struct DecodedCase {
    cv::Mat image, mask;
    host::Measurements expert;
    std::optional<host::LesionDescriptors> expertDescriptors;
    std::string problem;
};

DecodedCase Decode(const ManifestCase& c) {
    DecodedCase d;
    try {
        d.image = host::DecodeImageFile(c.imagePath).pixels;
        d.mask = host::ReadMaskFile(c.maskPath);
        if (d.mask.size() != d.image.size())
            throw host::InputError("mask " + c.maskPath + " is " + std::to_string(d.mask.cols) + " x " +
                                   std::to_string(d.mask.rows) + ", the image " + std::to_string(d.image.cols) +
                                   " x " + std::to_string(d.image.rows));
        const std::vector<cv::Point> expertOutline = host::LargestRegionOutline(d.mask > 127);
        d.expert = host::MeasureOutline(expertOutline, d.mask.size());
        d.expertDescriptors = host::DescribeLesion(d.image, expertOutline, d.expert, std::nullopt);
    } catch (const std::exception& e) {
        d = DecodedCase{};
        d.problem = e.what();
    }
    return d;
}

CaseResult RunCase(const ManifestCase& c, const DecodedCase& d) {
    CaseResult r;
    if (!c.problem.empty() || !d.problem.empty()) {
        r.reason = c.problem.empty() ? d.problem : c.problem;
        return r;
    }
    try {
        r.expert = d.expert;
        r.expertDescriptors = d.expertDescriptors;
        host::LibraryOutline outline = host::OutlineWithLibrary(d.image, c.roi);
        r.milliseconds = outline.milliseconds;
        r.points = outline.result;
        r.review = host::ReviewOutline(d.image, c.roi, outline.points);
        if (outline.result == 0) {
            // No outline scores as no overlap: that is what a host would get.
            r.outcome = Outcome::kNoOutline;
            r.reason = "ContourDetectKRV returned 0";
            return r;
        }
        const host::OverlapScore score = host::ScoreOutline(outline.points, d.mask);
        r.outcome = Outcome::kOutlined;
        r.dice = score.dice;
        r.iou = score.iou;
        r.ours = host::MeasureOutline(outline.points, d.image.size());
        r.ourDescriptors = host::DescribeLesion(d.image, outline.points, r.ours, std::nullopt);
        r.outline = std::move(outline.points);
    } catch (const std::exception& e) {
        r = CaseResult{};
        r.reason = e.what();
    }
    return r;
}

void ShowProgress(std::size_t done, std::size_t total, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
    std::fprintf(stderr, "\r%zu/%zu  %.1f cases/s  %.0f s left   ", done, total, rate, left);
    std::fflush(stderr);
}

}  // namespace

std::vector<CaseResult> RunAll(const std::vector<EvaluationRun>& runs, int jobs) {
    std::vector<CaseResult> results(runs.size());
    const std::vector<std::vector<std::size_t>> byCase = RunsOfEachCase(runs);
    const Clock::time_point start = Clock::now();
    const bool show = LESION_ISATTY(LESION_STDERR_FD);
    host::ParallelFor(
        byCase.size(), jobs,
        [&](std::size_t k) {
            if (byCase[k].empty()) return;
            const ManifestCase& c = runs[byCase[k].front()].c;
            // Decoded only when some run of the case has a rectangle.
            bool runnable = false;
            for (const std::size_t i : byCase[k]) runnable = runnable || runs[i].c.problem.empty();
            const DecodedCase decoded = runnable ? Decode(c) : DecodedCase{};
            for (const std::size_t i : byCase[k]) results[i] = RunCase(runs[i].c, decoded);
        },
        show ? std::function<void(std::size_t)>([&](std::size_t done) { ShowProgress(done, byCase.size(), start); })
             : nullptr);
    if (show) std::fprintf(stderr, "\n");
    return results;
}

std::vector<MethodScore> LibraryScores(const std::vector<CaseResult>& results) {
    std::vector<MethodScore> scores(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput)
            scores[i] = {true, results[i].outcome == Outcome::kNoOutline, results[i].dice,
                         results[i].iou, results[i].milliseconds, results[i].ours};
    return scores;
}

}  // namespace lesion::cli

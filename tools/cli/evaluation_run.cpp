/*
 * Runs the library on each case in parallel and scores its outline against the expert's mask.
 * RunAll gives each case one slot of a presized vector; RunCase fills it, turning an exception
 * into a stored reason. LibraryScores later reshapes the finished results by index, so position i
 * means the same case throughout. That vector is the only result state the workers share, and each
 * call writes just its own element.
 */
#include "evaluation_run.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>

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

// The expert's figures and the review are stored before the test for a missing outline, so a
// kNoOutline result still carries them, with Dice and IoU left at 0.
CaseResult RunCase(const ManifestCase& c) {
    CaseResult r;
    if (!c.problem.empty()) {
        r.reason = c.problem;
        return r;
    }
    try {
        const cv::Mat image = host::DecodeImageFile(c.imagePath).pixels;
        const cv::Mat mask = host::ReadMaskFile(c.maskPath);
        // The throw ends in the catch below, so a mismatch becomes a kBadInput result with this
        // text as its reason.
        if (mask.size() != image.size())
            throw host::InputError("mask " + c.maskPath + " is " + std::to_string(mask.cols) + " x " +
                             std::to_string(mask.rows) + ", the image " + std::to_string(image.cols) +
                             " x " + std::to_string(image.rows));
        const std::vector<cv::Point> expertOutline = host::LargestRegionOutline(mask > 127);
        r.expert = host::MeasureOutline(expertOutline, mask.size());
        r.expertDescriptors = host::DescribeLesion(image, expertOutline, r.expert, std::nullopt);
        host::LibraryOutline outline = host::OutlineWithLibrary(image, c.roi);
        r.milliseconds = outline.milliseconds;
        r.points = outline.result;
        r.review = host::ReviewOutline(image, c.roi, outline.points);
        if (outline.result == 0) {
            // No outline scores as no overlap: that is what a host would get.
            r.outcome = Outcome::kNoOutline;
            r.reason = "ContourDetectKRV returned 0";
            return r;
        }
        const host::OverlapScore score = host::ScoreOutline(outline.points, mask);
        r.outcome = Outcome::kOutlined;
        r.dice = score.dice;
        r.iou = score.iou;
        r.ours = host::MeasureOutline(outline.points, image.size());
        r.ourDescriptors = host::DescribeLesion(image, outline.points, r.ours, std::nullopt);
        // Moved out last, because the scoring, measuring and describing above still read the
        // points.
        r.outline = std::move(outline.points);
    } catch (const std::exception& e) {
        // Starting afresh drops whatever was filled in before the throw and brings back the
        // default outcome, kBadInput.
        r = CaseResult{};
        r.reason = e.what();
    }
    return r;
}

void ShowProgress(std::size_t done, std::size_t total, Clock::time_point start) {
    // With 20 of 100 cases done after 4 s, the rate is 5 cases/s and (100 - 20) / 5 = 16 s are
    // left. The two guards avoid dividing by zero.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
    // The carriage return rewrites the same line, and the trailing blanks cover the end of a
    // longer one before it.
    std::fprintf(stderr, "\r%zu/%zu  %.1f cases/s  %.0f s left   ", done, total, rate, left);
    std::fflush(stderr);
}

}  // namespace

std::vector<CaseResult> RunAll(const std::vector<ManifestCase>& cases, int jobs) {
    std::vector<CaseResult> results(cases.size());
    const Clock::time_point start = Clock::now();
    const bool show = LESION_ISATTY(LESION_STDERR_FD);
    host::ParallelFor(
        cases.size(), jobs, [&](std::size_t i) { results[i] = RunCase(cases[i]); },
        show ? std::function<void(std::size_t)>([&](std::size_t done) { ShowProgress(done, cases.size(), start); })
             : nullptr);
    if (show) std::fprintf(stderr, "\n");
    return results;
}

// A kBadInput case keeps the default MethodScore, whose `scored` is false, so the tables can leave
// it out without shifting the indices.
std::vector<MethodScore> LibraryScores(const std::vector<CaseResult>& results) {
    std::vector<MethodScore> scores(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput)
            scores[i] = {true, results[i].outcome == Outcome::kNoOutline, results[i].dice,
                         results[i].iou, results[i].milliseconds, results[i].ours};
    return scores;
}

}  // namespace lesion::cli

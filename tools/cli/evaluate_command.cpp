#include "evaluate_command.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define LESION_ISATTY _isatty
#define LESION_STDERR_FD 2
#else
#include <unistd.h>
#define LESION_ISATTY isatty
#define LESION_STDERR_FD STDERR_FILENO
#endif

#include <opencv2/core/utility.hpp>

#include "cli_error.hpp"
#include "csv.hpp"
#include "drawing.hpp"
#include "evaluation_stats.hpp"
#include "grabcut_method.hpp"
#include "image_files.hpp"
#include "library_call.hpp"
#include "manifest.hpp"
#include "overlap_score.hpp"

namespace lesion::cli {

namespace {

using Clock = std::chrono::steady_clock;

enum class Outcome { kOutlined, kNoOutline, kBadInput };

struct CaseResult {
    Outcome outcome = Outcome::kBadInput;
    std::string reason;  // for the two failures
    int points = 0;
    double dice = 0.0;
    double iou = 0.0;
    double milliseconds = 0.0;
    std::vector<cv::Point> outline;
};

constexpr std::size_t kSheetTilesPerRow = 6;

CaseResult RunCase(const ManifestCase& c) {
    CaseResult r;
    if (!c.problem.empty()) {
        r.reason = c.problem;
        return r;
    }
    try {
        const cv::Mat image = ReadImageFile(c.imagePath);
        const cv::Mat mask = ReadMaskFile(c.maskPath);
        if (mask.size() != image.size())
            throw InputError("mask " + c.maskPath + " is " + std::to_string(mask.cols) + " x " +
                             std::to_string(mask.rows) + ", the image " + std::to_string(image.cols) +
                             " x " + std::to_string(image.rows));
        LibraryOutline outline = OutlineWithLibrary(image, c.roi);
        r.milliseconds = outline.milliseconds;
        r.points = outline.result;
        if (outline.result == 0) {
            // No outline scores as no overlap: that is what a host would get.
            r.outcome = Outcome::kNoOutline;
            r.reason = "ContourDetectKRV returned 0";
            return r;
        }
        const OverlapScore score = ScoreOutline(outline.points, mask);
        r.outcome = Outcome::kOutlined;
        r.dice = score.dice;
        r.iou = score.iou;
        r.outline = std::move(outline.points);
    } catch (const std::exception& e) {
        r = CaseResult{};
        r.reason = e.what();
    }
    return r;
}

std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string ResultsCsv(const std::vector<ManifestCase>& cases, const std::vector<CaseResult>& results) {
    std::string text = "case,points,dice,iou,ms,status\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CaseResult& r = results[i];
        text += CsvField(cases[i].name) + ",";
        if (r.outcome == Outcome::kBadInput)
            text += ",,,," + CsvField("failed: " + r.reason);
        else
            text += std::to_string(r.points) + "," + Fixed(r.dice, 6) + "," + Fixed(r.iou, 6) + "," +
                    Fixed(r.milliseconds, 3) + "," +
                    (r.outcome == Outcome::kOutlined ? std::string("ok")
                                                     : CsvField("failed: " + r.reason));
        text += "\n";
    }
    return text;
}

void ShowProgress(std::size_t done, std::size_t total, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
    std::fprintf(stderr, "\r%zu/%zu  %.1f cases/s  %.0f s left   ", done, total, rate, left);
    std::fflush(stderr);
}

std::vector<CaseResult> RunAll(const std::vector<ManifestCase>& cases, int jobs) {
    std::vector<CaseResult> results(cases.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < cases.size(); i = next++) {
            results[i] = RunCase(cases[i]);
            ++done;
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), cases.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);

    if (LESION_ISATTY(LESION_STDERR_FD)) {
        const Clock::time_point start = Clock::now();
        while (done < cases.size()) {
            ShowProgress(done, cases.size(), start);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ShowProgress(done, cases.size(), start);
        std::fprintf(stderr, "\n");
    }
    for (std::thread& t : pool) t.join();
    return results;
}

void WriteSheet(const std::string& path, const std::vector<ManifestCase>& cases,
                const std::vector<CaseResult>& results) {
    std::vector<std::size_t> scored;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput) scored.push_back(i);
    std::stable_sort(scored.begin(), scored.end(),
                     [&](std::size_t a, std::size_t b) { return results[a].dice < results[b].dice; });
    const std::size_t worstCount = std::min(kSheetTilesPerRow, (scored.size() + 1) / 2);
    const std::size_t bestCount = std::min(kSheetTilesPerRow, scored.size() - worstCount);

    const auto tile = [&](std::size_t i) {
        const ManifestCase& c = cases[i];
        return SheetTile{ReadImageFile(c.imagePath), ReadMaskFile(c.maskPath), c.roi,
                         results[i].outline, c.name, results[i].dice};
    };
    std::vector<SheetTile> worst, best;
    for (std::size_t k = 0; k < worstCount; ++k) worst.push_back(tile(scored[k]));
    for (std::size_t k = 0; k < bestCount; ++k) best.push_back(tile(scored[scored.size() - 1 - k]));
    WritePngFile(path, DrawContactSheet(worst, best));
}

std::string Summary(const std::vector<CaseResult>& results, double wallSeconds, int jobs) {
    std::size_t badInput = 0, noOutline = 0;
    std::vector<double> dice, iou, ms;
    for (const CaseResult& r : results) {
        if (r.outcome == Outcome::kBadInput) {
            ++badInput;
            continue;
        }
        if (r.outcome == Outcome::kNoOutline) ++noOutline;
        dice.push_back(r.dice);
        iou.push_back(r.iou);
        ms.push_back(r.milliseconds);
    }
    const auto good = std::count_if(dice.begin(), dice.end(), [](double d) { return d >= 0.7; });
    const double share = dice.empty() ? 0.0 : 100.0 * static_cast<double>(good) / dice.size();
    char line[640];
    std::snprintf(line, sizeof line,
                  "summary: %zu cases, %zu failed (%zu bad input, %zu result 0); "
                  "Dice mean %.3f median %.3f; IoU mean %.3f median %.3f; Dice >= 0.7: %.1f%% of %zu; "
                  "ms median %.1f p95 %.1f; wall %.2f s on %d thread%s",
                  results.size(), badInput + noOutline, badInput, noOutline, Mean(dice), Median(dice),
                  Mean(iou), Median(iou), share, dice.size(), Median(ms), Percentile(ms, 95.0),
                  wallSeconds, jobs, jobs == 1 ? "" : "s");
    return line;
}

std::vector<MethodScore> LibraryScores(const std::vector<CaseResult>& results) {
    std::vector<MethodScore> scores(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput)
            scores[i] = {true, results[i].outcome == Outcome::kNoOutline, results[i].dice,
                         results[i].iou, results[i].milliseconds};
    return scores;
}

}  // namespace

int RunEvaluate(const EvaluateOptions& o) {
    std::vector<ManifestCase> cases = ReadManifest(o.manifest);
    if (o.limit > 0 && cases.size() > static_cast<std::size_t>(o.limit)) cases.resize(o.limit);
    if (cases.empty()) throw InputError("manifest " + o.manifest + " has no case to evaluate");
    const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(cases.size())));

    // Fail on an unwritable output now, not after the whole run.
    if (!o.csvPath.empty()) WriteTextFile(o.csvPath, "");
    if (!o.sheetPath.empty()) WriteTextFile(o.sheetPath, "");

    // Cases run side by side; OpenCV's own worker threads would
    // only compete with them for the same cores.
    if (jobs > 1) cv::setNumThreads(1);

    const Clock::time_point start = Clock::now();
    const std::vector<CaseResult> results = RunAll(cases, jobs);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    if (!o.csvPath.empty()) WriteTextFile(o.csvPath, ResultsCsv(cases, results));
    if (!o.sheetPath.empty()) WriteSheet(o.sheetPath, cases, results);
    std::cout << Summary(results, wall, jobs) << "\n";
    if (o.method == kMethodGrabCut) std::cout << GrabCutSideBySide(cases, LibraryScores(results), jobs);
    return 0;
}

}  // namespace lesion::cli

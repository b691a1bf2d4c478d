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
#include "agreement_table.hpp"
#include "csv.hpp"
#include "drawing.hpp"
#include "evaluation_stats.hpp"
#include "grabcut_method.hpp"
#include "image_files.hpp"
#include "library_call.hpp"
#include "manifest.hpp"
#include "margin_rectangles.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "review_score.hpp"
#include "review_table.hpp"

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
    measure::Measurements ours;    // of the outline; zeros without one
    measure::Measurements expert;  // of the expert mask's largest region
    // Of the outline (or of no outline); both modes, for the summary.
    host::Review review;
    host::Review fastReview{1.0, true, {}, host::ReviewMode::kFast, {}};
};

// One run of the library: a case of the manifest, with the manifest's
// rectangle or (margin >= 0) one widened from its expert mask's box.
struct EvaluationRun {
    ManifestCase c;
    int margin = -1;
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
        r.expert = measure::MeasureMask(mask > 127);
        LibraryOutline outline = OutlineWithLibrary(image, c.roi);
        r.milliseconds = outline.milliseconds;
        r.points = outline.result;
        r.review = host::ReviewOutline(image, c.roi, outline.points, host::ReviewMode::kFull);
        r.fastReview = host::ReviewOutline(image, c.roi, outline.points, host::ReviewMode::kFast);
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
        r.ours = measure::MeasureOutline(outline.points, image.size());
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

const char* const kMeasureColumns[] = {"area_px",           "perimeter_px",    "long_axis_px",
                                       "short_axis_px",     "depth_width_ratio", "orientation_deg",
                                       "circularity",       "solidity"};

std::string MeasureFields(const measure::Measurements& m) {
    return std::to_string(m.area_px) + "," + Fixed(m.perimeter_px, 3) + "," + Fixed(m.long_axis_px, 3) +
           "," + Fixed(m.short_axis_px, 3) + "," + Fixed(m.depth_width_ratio, 4) + "," +
           Fixed(m.orientation_deg, 2) + "," + Fixed(m.circularity, 4) + "," + Fixed(m.solidity, 4);
}

std::string MeasureHeader(const std::string& prefix) {
    std::string text;
    for (const char* column : kMeasureColumns) text += "," + prefix + column;
    return text;
}

const std::string kEmptyMeasureFields(std::size(kMeasureColumns), ',');

// The review's columns: the full score and flag, the fast ones, the reasons
// of the full review (separated by "; ") and its signals (stability -1 where
// there is no outline to shift).
const char kReviewHeader[] =
    ",review_score,review_flag,review_fast_score,review_fast_flag,review_reasons,review_solidity,"
    "review_separability,review_contrast,review_stability";
const std::string kEmptyReviewFields(9, ',');

std::string ReviewFields(const host::Review& full, const host::Review& fast) {
    const host::ReviewSignals& s = full.signals;
    return "," + Fixed(full.score, 6) + "," + (full.flag ? "1" : "0") + "," + Fixed(fast.score, 6) + "," +
           (fast.flag ? "1" : "0") + "," + CsvField(host::JoinedReasons(full, "; ")) + "," + Fixed(s.solidity, 6) + "," +
           Fixed(s.separability, 6) + "," + Fixed(s.contrast, 6) + "," + Fixed(s.stability, 6);
}

// The per-case table: the first six columns as they always were, then the
// class, the rectangle of a margin run, our and the expert's measurements
// and, with GrabCut, its scores and measurements. A method without an
// outline leaves its measurements empty.
std::string ResultsCsv(const std::vector<EvaluationRun>& runs, const std::vector<CaseResult>& results,
                       const std::vector<MethodScore>* grabCut, bool margins) {
    std::string text = "case,points,dice,iou,ms,status,class";
    if (margins) text += ",margin_pct,roi_x,roi_y,roi_w,roi_h";
    text += MeasureHeader("") + MeasureHeader("expert_") + kReviewHeader;
    if (grabCut) text += ",grabcut_dice,grabcut_iou,grabcut_ms" + MeasureHeader("grabcut_");
    text += "\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CaseResult& r = results[i];
        const ManifestCase& c = runs[i].c;
        text += CsvField(c.name) + ",";
        if (r.outcome == Outcome::kBadInput)
            text += ",,,," + CsvField("failed: " + r.reason);
        else
            text += std::to_string(r.points) + "," + Fixed(r.dice, 6) + "," + Fixed(r.iou, 6) + "," +
                    Fixed(r.milliseconds, 3) + "," +
                    (r.outcome == Outcome::kOutlined ? std::string("ok")
                                                     : CsvField("failed: " + r.reason));
        text += "," + CsvField(c.caseClass);
        if (margins)
            text += "," + std::to_string(runs[i].margin) + "," + std::to_string(c.roi.x) + "," +
                    std::to_string(c.roi.y) + "," + std::to_string(c.roi.width) + "," +
                    std::to_string(c.roi.height);
        text += r.outcome == Outcome::kOutlined ? "," + MeasureFields(r.ours) : kEmptyMeasureFields;
        text += r.outcome != Outcome::kBadInput && r.expert.area_px > 0 ? "," + MeasureFields(r.expert)
                                                                        : kEmptyMeasureFields;
        text += r.outcome != Outcome::kBadInput ? ReviewFields(r.review, r.fastReview) : kEmptyReviewFields;
        if (grabCut) {
            const MethodScore& g = (*grabCut)[i];
            if (g.scored)
                text += "," + Fixed(g.dice, 6) + "," + Fixed(g.iou, 6) + "," + Fixed(g.milliseconds, 3);
            else
                text += ",,,";
            text += g.scored && !g.empty ? "," + MeasureFields(g.measurements) : kEmptyMeasureFields;
        }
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

void WriteSheet(const std::string& path, const std::vector<EvaluationRun>& runs,
                const std::vector<CaseResult>& results) {
    std::vector<std::size_t> scored;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput) scored.push_back(i);
    std::stable_sort(scored.begin(), scored.end(),
                     [&](std::size_t a, std::size_t b) { return results[a].dice < results[b].dice; });
    const std::size_t worstCount = std::min(kSheetTilesPerRow, (scored.size() + 1) / 2);
    const std::size_t bestCount = std::min(kSheetTilesPerRow, scored.size() - worstCount);

    const auto tile = [&](std::size_t i) {
        const ManifestCase& c = runs[i].c;
        const std::string name =
            runs[i].margin < 0 ? c.name : c.name + " +" + std::to_string(runs[i].margin) + "%";
        return SheetTile{ReadImageFile(c.imagePath), ReadMaskFile(c.maskPath), c.roi,
                         results[i].outline, name, results[i].dice};
    };
    std::vector<SheetTile> worst, best;
    for (std::size_t k = 0; k < worstCount; ++k) worst.push_back(tile(scored[k]));
    for (std::size_t k = 0; k < bestCount; ++k) best.push_back(tile(scored[scored.size() - 1 - k]));
    WritePngFile(path, DrawContactSheet(worst, best));
}

std::string WallText(double wallSeconds, int jobs) {
    char text[80];
    std::snprintf(text, sizeof text, "; wall %.2f s on %d thread%s", wallSeconds, jobs, jobs == 1 ? "" : "s");
    return text;
}

// The summary line; `label` leads it ("summary", "margin 10%"). The wall
// time closes it unless negative.
std::string Summary(const std::vector<CaseResult>& results, const std::string& label,
                    double wallSeconds, int jobs) {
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
                  "%s: %zu cases, %zu failed (%zu bad input, %zu result 0); "
                  "Dice mean %.3f median %.3f; IoU mean %.3f median %.3f; Dice >= 0.7: %.1f%% of %zu; "
                  "ms median %.1f p95 %.1f",
                  label.c_str(), results.size(), badInput + noOutline, badInput, noOutline, Mean(dice), Median(dice),
                  Mean(iou), Median(iou), share, dice.size(), Median(ms), Percentile(ms, 95.0));
    return wallSeconds < 0.0 ? std::string(line) : line + WallText(wallSeconds, jobs);
}

std::vector<MethodScore> LibraryScores(const std::vector<CaseResult>& results) {
    std::vector<MethodScore> scores(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput)
            scores[i] = {true, results[i].outcome == Outcome::kNoOutline, results[i].dice,
                         results[i].iou, results[i].milliseconds, results[i].ours};
    return scores;
}

// The runs of an evaluation: every case with its manifest rectangle, or,
// with margins, every case once per margin with its expert box widened.
// A case whose mask cannot be read or is empty cannot have such a
// rectangle: its runs carry the reason.
std::vector<EvaluationRun> PlanRuns(const std::vector<ManifestCase>& cases, const std::vector<int>& margins) {
    std::vector<EvaluationRun> runs;
    if (margins.empty()) {
        for (const ManifestCase& c : cases) runs.push_back({c, -1});
        return runs;
    }
    std::vector<ManifestCase> boxed = cases;
    std::vector<cv::Size> sizes(cases.size());
    for (std::size_t i = 0; i < boxed.size(); ++i) {
        ManifestCase& c = boxed[i];
        if (!c.problem.empty()) continue;
        try {
            const cv::Mat mask = ReadMaskFile(c.maskPath);
            c.roi = ExpertBox(mask);
            if (c.roi.empty()) c.problem = "expert mask " + c.maskPath + " is empty: no box to widen";
            sizes[i] = mask.size();
        } catch (const std::exception& e) {
            c.problem = e.what();
        }
    }
    for (const int m : margins)
        for (std::size_t i = 0; i < boxed.size(); ++i) {
            EvaluationRun run{boxed[i], m};
            if (run.c.problem.empty()) run.c.roi = WidenedRectangle(boxed[i].roi, m, sizes[i]);
            runs.push_back(run);
        }
    return runs;
}

void AddScoredRuns(std::vector<ScoredRun>& out, const char* method, const std::vector<EvaluationRun>& runs,
                   const std::vector<MethodScore>& scores, const std::vector<CaseResult>& results) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const MethodScore& s = scores[i];
        if (!s.scored || results[i].outcome == Outcome::kBadInput) continue;
        const measure::Measurements& e = results[i].expert;
        const bool sized = !s.empty && s.measurements.area_px > 0 && e.area_px > 0;
        out.push_back({method, runs[i].c.caseClass, runs[i].margin, s.dice, sized,
                       s.measurements.long_axis_px, s.measurements.short_axis_px, e.long_axis_px,
                       e.short_axis_px});
    }
}

}  // namespace

int RunEvaluate(const EvaluateOptions& o) {
    std::vector<ManifestCase> cases = ReadManifest(o.manifest);
    if (o.limit > 0 && cases.size() > static_cast<std::size_t>(o.limit)) cases.resize(o.limit);
    if (cases.empty()) throw InputError("manifest " + o.manifest + " has no case to evaluate");
    std::vector<int> margins = o.margins;
    std::sort(margins.begin(), margins.end());
    margins.erase(std::unique(margins.begin(), margins.end()), margins.end());

    // Fail on an unwritable output now, not after the whole run.
    if (!o.csvPath.empty()) WriteTextFile(o.csvPath, "");
    if (!o.sheetPath.empty()) WriteTextFile(o.sheetPath, "");

    const std::vector<EvaluationRun> runs = PlanRuns(cases, margins);
    std::vector<ManifestCase> runCases;
    for (const EvaluationRun& r : runs) runCases.push_back(r.c);
    const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(runs.size())));
    // Cases run side by side; OpenCV's own worker threads would
    // only compete with them for the same cores.
    if (jobs > 1) cv::setNumThreads(1);

    const Clock::time_point start = Clock::now();
    const std::vector<CaseResult> results = RunAll(runCases, jobs);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<MethodScore> library = LibraryScores(results);
    std::vector<MethodScore> grabCut;
    if (o.method == kMethodGrabCut) grabCut = RunGrabCut(runCases, library, jobs);

    if (!o.csvPath.empty())
        WriteTextFile(o.csvPath, ResultsCsv(runs, results, grabCut.empty() ? nullptr : &grabCut,
                                            !margins.empty()));
    if (!o.sheetPath.empty()) WriteSheet(o.sheetPath, runs, results);

    if (margins.empty()) {
        std::cout << Summary(results, "summary", wall, jobs) << "\n";
        if (!grabCut.empty()) std::cout << SideBySideTable(library, grabCut);
    } else {
        for (const int m : margins) {
            std::vector<CaseResult> atMargin;
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (runs[i].margin == m) atMargin.push_back(results[i]);
            std::cout << Summary(atMargin, "margin " + std::to_string(m) + "%", -1.0, jobs) << "\n";
        }
        std::cout << "rectangles: the expert mask's box widened by the margin's share of its width "
                     "and height on every side, clipped to the image; library runs and reviews"
                  << WallText(wall, jobs).substr(1) << "\n";
    }
    std::vector<ScoredRun> scored;
    AddScoredRuns(scored, "lesion-contour", runs, library, results);
    if (!grabCut.empty()) AddScoredRuns(scored, "GrabCut", runs, grabCut, results);
    std::vector<ReviewedRun> reviewed;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CaseResult& r = results[i];
        if (r.outcome == Outcome::kBadInput) continue;
        reviewed.push_back({runs[i].c.caseClass, runs[i].margin, r.dice < 0.7, r.review.score, r.review.flag,
                            r.fastReview.score, r.fastReview.flag});
    }
    std::cout << "review flag (a failure is a Dice below 0.7; AUC of the score, share of the failures "
                 "flagged, share of the others flagged):\n"
              << ReviewTable(reviewed);
    std::cout << "size agreement with the expert (method minus expert, pixels; Bland-Altman mean "
                 "difference and 95% limits over the cases both outlined):\n"
              << AgreementTable(scored);
    return 0;
}

}  // namespace lesion::cli

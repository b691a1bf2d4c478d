/*
 * Formats the results of an evaluation: the CSV table, the contact sheet, the summary line and the
 * list of scored runs behind the agreement table. Runs, results and scores are read by the same
 * index and must be equally long and in the same order. Runs with bad input keep their CSV row
 * with empty cells, but are left out of the sheet, the averages and the scored runs.
 */
#include "evaluation_report.hpp"

#include <algorithm>
#include <cstdio>

#include "csv.hpp"
#include "decode_image.hpp"
#include "descriptor_fields.hpp"
#include "drawing.hpp"
#include "evaluation_stats.hpp"
#include "image_files.hpp"
#include "measurement_fields.hpp"
#include "review_signal_table.hpp"

namespace lesion::cli {

namespace {

constexpr std::size_t kSheetTilesPerRow = 6;

std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The review's columns: the score and flag, the reasons (separated by "; ")
// and the signals, one column each in the signal table's order.
std::string ReviewHeader() {
    // Walks the same signal table as ReviewFields, so a signal added there gets its heading and
    // its value in the same place.
    std::string text = ",review_score,review_flag,review_reasons";
    for (const host::ReviewSignalRow& row : host::kReviewSignalTable) text += std::string(",review_") + row.name;
    return text;
}

// One comma per review column, as each field brings the comma before it: score, flag, reasons,
// then the signals. It must match ReviewFields or later columns would shift.
std::string EmptyReviewFields() { return std::string(3 + host::kReviewSignalCount, ','); }

std::string ReviewFields(const host::Review& review) {
    // The reasons are free text and go through CsvField; the numbers need no quoting.
    std::string text = "," + Fixed(review.score, 6) + "," + (review.flag ? "1" : "0") + "," +
                       CsvField(host::JoinedReasons(review, "; "));
    for (const host::ReviewSignalRow& row : host::kReviewSignalTable)
        text += "," + Fixed(review.signals.*row.member, 6);
    return text;
}

}  // namespace

// The per-case table: the first six columns as they always were, then the
// class, the rectangle of a margin run, our and the expert's measurements,
// the review and, with GrabCut, its scores and measurements. A method
// without an outline leaves its measurements empty; a case that could not
// be run, its review.
std::string ResultsCsv(const std::vector<EvaluationRun>& runs, const std::vector<CaseResult>& results,
                       const std::vector<MethodScore>* grabCut, bool margins) {
    std::string text = "case,points,dice,iou,ms,status,class";
    if (margins) text += ",margin_pct,roi_x,roi_y,roi_w,roi_h";
    // The headings must follow the order in which the loop below appends the values, since nothing
    // else ties a value to its column.
    text += host::MeasurementColumns("") + host::DescriptorColumns("") + host::MeasurementColumns("expert_") +
            host::DescriptorColumns("expert_") + ReviewHeader();
    if (grabCut) text += ",grabcut_dice,grabcut_iou,grabcut_ms" + host::MeasurementColumns("grabcut_");
    text += "\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const CaseResult& r = results[i];
        const ManifestCase& c = runs[i].c;
        text += CsvField(c.name) + ",";
        // The four commas leave points, dice, iou and ms empty, so that the reason still lands in
        // the status column.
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
        // An expert mask without area has nothing to measure; its cells are left empty instead of
        // showing zeros.
        const bool expert = r.outcome != Outcome::kBadInput && r.expert.area_px > 0;
        // A null pointer stands for no outline here and asks for empty measurement cells.
        text += host::MeasurementValues(r.outcome == Outcome::kOutlined ? &r.ours : nullptr);
        text += host::DescriptorValues(r.ourDescriptors);
        text += host::MeasurementValues(expert ? &r.expert : nullptr);
        text += host::DescriptorValues(expert ? r.expertDescriptors : std::nullopt);
        text += r.outcome != Outcome::kBadInput ? ReviewFields(r.review) : EmptyReviewFields();
        if (grabCut) {
            const MethodScore& g = (*grabCut)[i];
            // Three states: not scored leaves everything empty, scored with an empty outline
            // writes the scores but no measurements, and otherwise both are written.
            if (g.scored)
                text += "," + Fixed(g.dice, 6) + "," + Fixed(g.iou, 6) + "," + Fixed(g.milliseconds, 3);
            else
                text += ",,,";
            text += host::MeasurementValues(g.scored && !g.empty ? &g.measurements : nullptr);
        }
        text += "\n";
    }
    return text;
}

void WriteSheet(const std::string& path, const std::vector<EvaluationRun>& runs,
                const std::vector<CaseResult>& results) {
    std::vector<std::size_t> scored;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (results[i].outcome != Outcome::kBadInput) scored.push_back(i);
    // Ascending by Dice, so the worst come first; the stable sort keeps runs of equal score in
    // their run order and the sheet repeatable.
    std::stable_sort(scored.begin(), scored.end(),
                     [&](std::size_t a, std::size_t b) { return results[a].dice < results[b].dice; });
    // The worst get the larger half, up to a full row, and the best take from what remains, so no
    // run appears twice: 5 scored runs give 3 and 2, 20 give 6 and 6, none gives 0 and 0.
    const std::size_t worstCount = std::min(kSheetTilesPerRow, (scored.size() + 1) / 2);
    const std::size_t bestCount = std::min(kSheetTilesPerRow, scored.size() - worstCount);

    // Reads the image and mask from disk again, for the chosen runs only, so the files must still
    // be there after the evaluation.
    const auto tile = [&](std::size_t i) {
        const ManifestCase& c = runs[i].c;
        const std::string name =
            runs[i].margin < 0 ? c.name : c.name + " +" + std::to_string(runs[i].margin) + "%";
        return host::SheetTile{host::DecodeImageFile(c.imagePath).pixels, host::ReadMaskFile(c.maskPath), c.roi,
                         results[i].outline, name, results[i].dice};
    };
    std::vector<host::SheetTile> worst, best;
    for (std::size_t k = 0; k < worstCount; ++k) worst.push_back(tile(scored[k]));
    // Counts back from the end of the ascending list, so the best run comes first.
    for (std::size_t k = 0; k < bestCount; ++k) best.push_back(tile(scored[scored.size() - 1 - k]));
    host::WritePngFile(path, host::DrawContactSheet(worst, best));
}

// Starts with "; " so that it can be appended to a summary line; RunEvaluate cuts off the
// semicolon when it uses the text by itself.
std::string WallText(double wallSeconds, int jobs) {
    char text[80];
    std::snprintf(text, sizeof text, "; wall %.2f s on %d thread%s", wallSeconds, jobs, jobs == 1 ? "" : "s");
    return text;
}

std::string Summary(const std::vector<CaseResult>& results, const std::string& label,
                    double wallSeconds, int jobs) {
    std::size_t badInput = 0, noOutline = 0;
    std::vector<double> dice, iou, ms;
    for (const CaseResult& r : results) {
        if (r.outcome == Outcome::kBadInput) {
            ++badInput;
            continue;
        }
        // A run without an outline counts as failed, yet its scores still enter the averages. With
        // 10 cases, 1 of bad input and 2 without outline, the line says 3 failed and the means are
        // taken over 9.
        if (r.outcome == Outcome::kNoOutline) ++noOutline;
        dice.push_back(r.dice);
        iou.push_back(r.iou);
        ms.push_back(r.milliseconds);
    }
    char line[640];
    if (dice.empty()) {  // means and medians of nothing would read as scores of 0
        // Each run without an outline also adds a Dice, so with no Dice at all noOutline is 0 and
        // badInput is the whole number of failures.
        std::snprintf(line, sizeof line, "%s: %zu cases, %zu failed (%zu bad input, %zu result 0); no case scored",
                      label.c_str(), results.size(), badInput, badInput, noOutline);
        return wallSeconds < 0.0 ? std::string(line) : line + WallText(wallSeconds, jobs);
    }
    const host::ScoreSummary sum = host::Summarise(dice, iou, ms);
    std::snprintf(line, sizeof line,
                  "%s: %zu cases, %zu failed (%zu bad input, %zu result 0); "
                  "Dice mean %.3f median %.3f; IoU mean %.3f median %.3f; Dice >= %.1f: %.1f%% of %zu; "
                  "ms median %.1f p95 %.1f",
                  label.c_str(), results.size(), badInput + noOutline, badInput, noOutline, sum.diceMean,
                  sum.diceMedian, sum.iouMean, sum.iouMedian, host::kGoodDice, sum.goodDicePercent, sum.cases,
                  sum.msMedian, sum.msP95);
    // A negative time means that none is to be shown, as for the lines of the single margins.
    return wallSeconds < 0.0 ? std::string(line) : line + WallText(wallSeconds, jobs);
}

// Appends without clearing, so successive calls gather several methods in one list.
void AddScoredRuns(std::vector<ScoredRun>& out, const char* method, const std::vector<EvaluationRun>& runs,
                   const std::vector<MethodScore>& scores, const std::vector<CaseResult>& results) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const MethodScore& s = scores[i];
        if (!s.scored || results[i].outcome == Outcome::kBadInput) continue;
        const host::Measurements& e = results[i].expert;
        // Sizes can be compared only if both outlines have an area. Without that the run is still
        // added for its Dice, marked as not sized.
        const bool sized = !s.empty && s.measurements.area_px > 0 && e.area_px > 0;
        out.push_back({method, runs[i].c.caseClass, runs[i].margin, s.dice, sized,
                       s.measurements.long_axis_px, s.measurements.short_axis_px, e.long_axis_px,
                       e.short_axis_px});
    }
}

}  // namespace lesion::cli

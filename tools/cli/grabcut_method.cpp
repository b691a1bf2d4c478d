/*
 * Segments the evaluation's rectangles with OpenCV's GrabCut and tables the scores beside the
 * library's. RunGrabCut takes the library's scores to decide which runs to make, decodes each case
 * once and hands the pixels to GrabCutCase, which segments with SegmentWithGrabCut and scores the
 * mask. SideBySideTable then pairs the two score vectors by index, so both must keep the order of
 * the runs. Workers share only the result vector, in which each run has its own element.
 */
#include "grabcut_method.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "decode_image.hpp"
#include "drawing.hpp"
#include "evaluation_stats.hpp"
#include "image_files.hpp"
#include "overlap_score.hpp"
#include "parallel_for.hpp"

namespace lesion::cli {

namespace {

constexpr int kGrabCutIterations = 5;

// `image` and `mask` are the case's, decoded (empty where they could not be:
// not scored, the library's row reports why).
MethodScore GrabCutCase(const ManifestCase& c, const cv::Mat& image, const cv::Mat& mask) {
    // Returned as it is, this default means "not scored" and keeps the run out of the table. From
    // `scored = true` on, the run counts, if only as 0 / 0.
    MethodScore score;
    if (image.empty() || mask.empty()) return score;
    score.scored = true;
    if (mask.size() != image.size()) return score;
    try {
        const cv::Mat foreground = SegmentWithGrabCut(image, c.roi, score.milliseconds);
        score.empty = cv::countNonZero(foreground) == 0;
        const host::OverlapScore overlap = host::ScoreMasks(foreground, mask);
        score.dice = overlap.dice;
        score.iou = overlap.iou;
        score.measurements = host::MeasureMask(foreground);
    } catch (const std::exception&) {
        // No segmentation: no overlap, as for a library result of 0.
        score.empty = true;
    }
    return score;
}

// One method's figures over the compared cases; the three vectors grow together, one entry per
// case.
struct Column {
    std::vector<double> dice, iou, ms;
    int empty = 0;
};

std::string Row(const char* method, const Column& c) {
    const host::ScoreSummary sum = host::Summarise(c.dice, c.iou, c.ms);
    // snprintf cuts a row that is too long for the buffer instead of writing past it.
    char line[256];
    std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f | %.3f | %.1f%% | %d | %.1f | %.1f |\n", method,
                  sum.diceMean, sum.diceMedian, sum.iouMean, sum.iouMedian, sum.goodDicePercent, c.empty,
                  sum.msMedian, sum.msP95);
    return line;
}

}  // namespace

cv::Mat SegmentWithGrabCut(const cv::Mat& image, cv::Rect roi, double& milliseconds) {
    // The clock starts before the conversion to BGR, so that its cost counts as part of the
    // method's time.
    const auto start = std::chrono::steady_clock::now();
    const cv::Mat bgr = host::ToBgr(image);
    cv::Mat labels, background, foreground;
    // GrabCut seeds its colour models with k-means from the thread's random
    // generator; a fixed seed per case makes a run repeatable whatever the
    // threads and the order of the cases.
    cv::theRNG() = cv::RNG(0xffffffff);
    cv::grabCut(bgr, labels, roi, background, foreground, kGrabCutIterations,
                cv::GC_INIT_WITH_RECT);
    // GrabCut labels each pixel as definite or probable background or foreground. Each comparison
    // gives 0 or 255, so their union is again a 0/255 mask.
    cv::Mat mask = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
    milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return mask;
}

std::vector<MethodScore> RunGrabCut(const std::vector<EvaluationRun>& runs,
                                    const std::vector<MethodScore>& library, int jobs) {
    // Library scores are looked up by run index below, so a shorter vector would be read past its
    // end.
    CV_Assert(library.size() == runs.size());
    std::vector<MethodScore> grabCut(runs.size());
    const std::vector<std::vector<std::size_t>> byCase = RunsOfEachCase(runs);
    host::ParallelFor(byCase.size(), jobs, [&](std::size_t k) {
        // A case is decoded only if the library scored at least one of its runs; otherwise the
        // files are not even opened.
        bool scored = false;
        for (const std::size_t i : byCase[k]) scored = scored || library[i].scored;
        if (!scored) return;
        // The first run's paths serve the whole group, whose runs share one image and differ in
        // their rectangles.
        const ManifestCase& c = runs[byCase[k].front()].c;
        cv::Mat image, mask;
        try {
            image = host::DecodeImageFile(c.imagePath).pixels;
            mask = host::ReadMaskFile(c.maskPath);
        } catch (const std::exception&) {
            // If the image decodes but the mask fails, the image is dropped too; GrabCutCase sees
            // empty input and leaves the runs unscored.
            image.release();
            mask.release();
        }
        // The runs of one case follow each other on one thread and read the same decoded image.
        for (const std::size_t i : byCase[k])
            if (library[i].scored) grabCut[i] = GrabCutCase(runs[i].c, image, mask);
    });
    return grabCut;
}

std::string SideBySideTable(const std::vector<MethodScore>& library,
                            const std::vector<MethodScore>& grabCut) {
    CV_Assert(library.size() == grabCut.size());
    Column ours, theirs;
    int oursBetter = 0, theirsBetter = 0, ties = 0;
    for (std::size_t i = 0; i < library.size(); ++i) {
        // A run missing from either method is skipped for both, so the two rows cover the same
        // cases.
        if (!library[i].scored || !grabCut[i].scored) continue;
        for (const auto& [column, s] : {std::pair<Column*, const MethodScore*>{&ours, &library[i]},
                                        {&theirs, &grabCut[i]}}) {
            column->dice.push_back(s->dice);
            column->iou.push_back(s->iou);
            column->ms.push_back(s->milliseconds);
            column->empty += s->empty ? 1 : 0;
        }
        // The Dice values are compared unrounded, so two that print alike can still count as a
        // win. Two methods that both found nothing tie at 0.
        if (library[i].dice > grabCut[i].dice)
            ++oursBetter;
        else if (library[i].dice < grabCut[i].dice)
            ++theirsBetter;
        else
            ++ties;
    }

    char head[160];
    std::snprintf(head, sizeof head,
                  "side by side on %zu cases (GrabCut: rectangle initialisation, %d iterations):\n",
                  ours.dice.size(), kGrabCutIterations);
    std::string text = head;
    char columns[200];
    std::snprintf(columns, sizeof columns,
                  "| method | Dice mean | Dice median | IoU mean | IoU median | Dice >= %.1f | "
                  "nothing outlined | ms median | ms p95 |\n|---|---|---|---|---|---|---|---|---|\n",
                  host::kGoodDice);
    text += columns;
    text += Row("lesion-contour", ours);
    text += Row("GrabCut", theirs);
    char tail[160];
    std::snprintf(tail, sizeof tail, "higher Dice: lesion-contour on %d cases, GrabCut on %d, equal on %d\n",
                  oursBetter, theirsBetter, ties);
    return text + tail;
}

}  // namespace lesion::cli

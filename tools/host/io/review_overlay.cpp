#include "review_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "drawing.hpp"

namespace lesion::host {

namespace {

const cv::Scalar kGapColour(255, 255, 255);
const cv::Scalar kLabelBackground(0, 0, 0);
// Dashes and gaps of this many outline points (a pixel or so each).
constexpr std::size_t kDash = 6;
constexpr int kPad = 3;
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
// The label never gets smaller than this, however narrow the image.
constexpr double kSmallestFontScale = 0.3;

struct Label {
    std::vector<std::string> lines;
    double fontScale = 0.0;
    int lineHeight = 0;  // text height plus baseline
    int ascent = 0;
    cv::Size size;       // the text block, without the padding
};

int TextWidth(const std::string& text, double fontScale) {
    int baseline = 0;
    return cv::getTextSize(text, kFont, fontScale, 1, &baseline).width;
}

// `words` joined by spaces into lines at most `width` wide (a word wider
// than that stands alone on its line).
std::vector<std::string> Wrapped(const std::vector<std::string>& words, double fontScale, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : words) {
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && TextWidth(longer, fontScale) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The label's lines wrapped to `width`, in the font the overlay's size
// gives; with `shrink`, a smaller font where the longest word is wider than
// `width`. Nothing when a word does not fit.
std::optional<Label> LayOut(const std::vector<std::string>& words, cv::Size overlay, int width, bool shrink) {
    Label label;
    label.fontScale = std::max(0.45, std::max(overlay.width, overlay.height) / 1400.0);
    int longestWord = 0;
    for (const std::string& word : words) longestWord = std::max(longestWord, TextWidth(word, label.fontScale));
    if (longestWord > width) {
        if (!shrink) return std::nullopt;
        label.fontScale = std::max(kSmallestFontScale, label.fontScale * width / longestWord);
    }
    label.lines = Wrapped(words, label.fontScale, width);
    int baseline = 0;
    const cv::Size one = cv::getTextSize("Ay", kFont, label.fontScale, 1, &baseline);
    label.ascent = one.height;
    label.lineHeight = one.height + baseline + kPad;
    for (const std::string& line : label.lines)
        label.size.width = std::max(label.size.width, TextWidth(line, label.fontScale));
    label.size.height = static_cast<int>(label.lines.size()) * label.lineHeight - kPad;
    return label;
}

int CoveredPoints(const cv::Rect& box, const std::vector<cv::Point>& outline, int thickness) {
    const cv::Rect reach(box.x - thickness, box.y - thickness, box.width + 2 * thickness, box.height + 2 * thickness);
    int covered = 0;
    for (const cv::Point& p : outline) covered += reach.contains(p) ? 1 : 0;
    return covered;
}

}  // namespace

void DrawReviewDashes(cv::Mat& overlay, const std::vector<cv::Point>& outline, const Review& review, int thickness) {
    CV_Assert(overlay.type() == CV_8UC3);
    if (!review.flag) return;
    for (std::size_t start = kDash; start < outline.size(); start += 2 * kDash) {
        const std::size_t stop = std::min(outline.size(), start + kDash + 1);
        const std::vector<cv::Point> gap(outline.begin() + static_cast<std::ptrdiff_t>(start),
                                         outline.begin() + static_cast<std::ptrdiff_t>(stop));
        cv::polylines(overlay, std::vector<std::vector<cv::Point>>{gap}, false, kGapColour, thickness, cv::LINE_AA);
    }
}

cv::Rect DrawReviewLabel(cv::Mat& overlay, cv::Rect roi, const std::vector<cv::Point>& outline, const Review& review,
                         int thickness, const std::vector<cv::Rect>& keepClear) {
    CV_Assert(overlay.type() == CV_8UC3);
    if (!review.flag) return {};

    // The score stays one word, beside the last reason.
    std::vector<std::string> words;
    const std::string reasons = "review: " + JoinedReasons(review, ", ");
    for (std::size_t start = 0; start < reasons.size();) {
        const std::size_t space = std::min(reasons.find(' ', start), reasons.size());
        words.push_back(reasons.substr(start, space - start));
        start = space + 1;
    }
    char score[32];
    std::snprintf(score, sizeof score, "(score %.2f)", review.score);
    words.emplace_back(score);
    const cv::Rect image(cv::Point(), overlay.size());
    const cv::Rect around = cv::Rect(roi.x - thickness, roi.y - thickness, roi.width + 2 * thickness,
                                     roi.height + 2 * thickness) & image;
    // Where the label may go, in this order: the bands above, below, left
    // and right of the rectangle, each with the label wrapped to its width
    // and put next to the rectangle; then the whole image, at its top and
    // at its bottom.
    struct Place {
        cv::Rect band;
        bool nearEnd;  // against the band's bottom (or right) end, by the rectangle
    };
    const Place places[] = {
        {cv::Rect(0, 0, image.width, around.y), true},
        {cv::Rect(0, around.br().y, image.width, image.height - around.br().y), false},
        {cv::Rect(0, 0, around.x, image.height), true},
        {cv::Rect(around.br().x, 0, image.width - around.br().x, image.height), false},
        {image, false},
        {image, true},
    };
    std::optional<Label> chosen;
    cv::Rect best;
    int fewest = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < std::size(places); ++i) {
        const Place& place = places[i];
        const bool whole = place.band == image;
        const std::optional<Label> label = LayOut(words, overlay.size(), place.band.width - 2 * kPad, whole);
        if (!label) continue;
        const cv::Size box(label->size.width + 2 * kPad, label->size.height + 2 * kPad);
        if (!whole && (box.width > place.band.width || box.height > place.band.height)) continue;
        const bool horizontal = place.band.width == image.width;
        cv::Point at;
        if (horizontal) {
            at.x = std::clamp(roi.x - kPad, 0, std::max(0, image.width - box.width));
            at.y = place.nearEnd ? place.band.br().y - box.height : place.band.y;
        } else {
            at.x = place.nearEnd ? place.band.br().x - box.width : place.band.x;
            at.y = std::clamp(roi.y - kPad, 0, std::max(0, image.height - box.height));
        }
        at.y = std::clamp(at.y, 0, std::max(0, image.height - box.height));
        const cv::Rect candidate = cv::Rect(at, box) & image;
        int covered = CoveredPoints(candidate, outline, thickness);
        for (const cv::Rect& other : keepClear) covered += (candidate & other).area() > 0 ? 1 : 0;
        if (covered < fewest) best = candidate, fewest = covered, chosen = label;
        if (covered == 0) break;
    }
    if (!chosen) return {};
    const Label& label = *chosen;
    cv::rectangle(overlay, best, kLabelBackground, cv::FILLED);
    for (std::size_t i = 0; i < label.lines.size(); ++i)
        cv::putText(overlay, label.lines[i],
                    cv::Point(best.x + kPad, best.y + kPad + label.ascent + static_cast<int>(i) * label.lineHeight),
                    kFont, label.fontScale, kGapColour, 1, cv::LINE_AA);
    return best;
}

cv::Mat DrawDocumentOverlay(const cv::Mat& image, const OutlineDocument& doc) {
    cv::Mat overlay = DrawOverlay(image, doc.roi, doc.points);
    const int thickness = OverlayLineWidth(image.size());
    // The dashes under the diameters, the label clear of both.
    if (doc.review) DrawReviewDashes(overlay, doc.points, *doc.review, thickness);
    const std::vector<cv::Rect> labels = DrawDiameters(overlay, doc.measurements);
    if (doc.review) DrawReviewLabel(overlay, doc.roi, doc.points, *doc.review, thickness, labels);
    return overlay;
}

}  // namespace lesion::host

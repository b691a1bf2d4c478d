/*
 * Renders results into 8-bit BGR pictures, either an overlay of one image or a sheet of scaled
 * crops. The overlay path starts from a copy made by ToBgr, on which DrawOverlay puts the
 * rectangle and outline; DrawDiameters then draws into the picture it is handed, so it has to come
 * after. The sheet path builds each tile separately and copies it to a computed position. Both
 * paths share DrawOutline and ToBgr, and no state is kept between calls.
 */
#include "drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

namespace lesion::host {

namespace {

constexpr int kTileSide = 220;
constexpr int kCaptionHeight = 24;
constexpr int kBandHeight = 28;
constexpr int kGap = 6;
const cv::Scalar kSheetBackground(40, 40, 40);
const cv::Scalar kTextColour(255, 255, 255);

// Joins the last point to the first, so callers pass the outline without repeating its start. A
// single point becomes a filled dot of radius thickness + 1, and an empty outline leaves the
// canvas as it was.
void DrawOutline(cv::Mat& canvas, const std::vector<cv::Point>& outline, const cv::Scalar& colour,
                 int thickness) {
    if (outline.empty()) return;
    if (outline.size() == 1) {
        cv::circle(canvas, outline[0], thickness + 1, colour, cv::FILLED, cv::LINE_AA);
        return;
    }
    const std::vector<std::vector<cv::Point>> lines{outline};
    cv::polylines(canvas, lines, true, colour, thickness, cv::LINE_AA);
}

// Maps pixel centres rather than corners, which is how cv::resize places samples, so the outline
// stays on the edge it follows. With origin 0, scale 2.2 and offset 0, x = 10 gives 10.5 * 2.2 -
// 0.5 = 22.6, drawn at 23.
std::vector<cv::Point> ToTile(const std::vector<cv::Point>& points, cv::Point origin, double scale,
                              cv::Point offset) {
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (const cv::Point& p : points)
        out.emplace_back(offset.x + static_cast<int>(std::lround((p.x - origin.x + 0.5) * scale - 0.5)),
                         offset.y + static_cast<int>(std::lround((p.y - origin.y + 0.5) * scale - 0.5)));
    return out;
}

// The rectangle must be non-empty and lie inside both the image and the mask, since both are
// cropped with it.
cv::Mat DrawTile(const SheetTile& t) {
    cv::Mat tile(kTileSide + kCaptionHeight, kTileSide, CV_8UC3, kSheetBackground);
    const cv::Mat crop = ToBgr(t.image(t.roi));
    // The smaller ratio fits the whole crop without distortion: 440 x 220 gives min(0.5, 1) = 0.5,
    // hence 220 x 110 pixels, centred with an offset of 55 rows.
    const double scale = std::min(static_cast<double>(kTileSide) / crop.cols,
                                  static_cast<double>(kTileSide) / crop.rows);
    // At least one pixel each way: a 1000 x 1 crop scales to a height of 0.22, which rounds to 0,
    // a size cv::resize rejects.
    const cv::Size scaled(std::max(1, static_cast<int>(std::lround(crop.cols * scale))),
                          std::max(1, static_cast<int>(std::lround(crop.rows * scale))));
    const cv::Point offset((kTileSide - scaled.width) / 2, (kTileSide - scaled.height) / 2);
    cv::Mat resized;
    // Area averaging when shrinking avoids aliasing of fine texture; enlarging interpolates.
    cv::resize(crop, resized, scaled, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    resized.copyTo(tile(cv::Rect(offset, scaled)));

    std::vector<std::vector<cv::Point>> expert;
    // Only outer borders are traced, so holes in the mask are not shown, and separate parts each
    // get their own contour.
    cv::findContours(t.expertMask(t.roi) > 127, expert, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // These contours were found in the cropped mask and are already relative to the rectangle,
    // hence the zero origin; the outline below is in image coordinates and needs the rectangle's
    // corner subtracted.
    for (const auto& c : expert) DrawOutline(tile, ToTile(c, {0, 0}, scale, offset), kExpertColour, 2);
    DrawOutline(tile, ToTile(t.outline, t.roi.tl(), scale, offset), kOutlineColour, 2);

    char caption[160];
    // Text beyond 159 characters is cut off at the end.
    std::snprintf(caption, sizeof caption, "%s  Dice %.3f", t.name.c_str(), t.dice);
    cv::putText(tile, caption, {6, kTileSide + 17}, cv::FONT_HERSHEY_SIMPLEX, 0.45, kTextColour, 1,
                cv::LINE_AA);
    return tile;
}

}  // namespace

// One 300th of the longer side, at least 2: a 1200 x 900 image gets 4, and sides below 750 get 2.
int OverlayLineWidth(cv::Size imageSize) {
    return std::max(2, static_cast<int>(std::lround(std::max(imageSize.width, imageSize.height) / 300.0)));
}

cv::Mat DrawOverlay(const cv::Mat& image, cv::Rect roi, const std::vector<cv::Point>& outline) {
    cv::Mat overlay = ToBgr(image);
    const int thickness = OverlayLineWidth(image.size());
    // Drawn before the outline, so that the outline stays on top where they meet.
    cv::rectangle(overlay, roi, kRectangleColour, thickness, cv::LINE_8);
    DrawOutline(overlay, outline, kOutlineColour, thickness);
    return overlay;
}

std::vector<cv::Rect> DrawDiameters(cv::Mat& overlay, const Measurements& m) {
    const int side = std::max(overlay.cols, overlay.rows);
    const int thickness = std::max(1, static_cast<int>(std::lround(side / 500.0)));
    const double fontScale = std::max(0.45, side / 1200.0);
    std::vector<cv::Rect> boxes;
    // `at` is the left end of the text's baseline, as cv::putText expects, so the box reaches up
    // by the text height and down by the baseline depth.
    const auto label = [&](cv::Point end, const std::string& text, const cv::Scalar& colour) {
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, 1, &baseline);
        // Beside the end, kept inside the image, on a dark patch so that it
        // reads on bright tissue too.
        cv::Point at(end.x + 4 * thickness, end.y + size.height / 2);
        // The inner max keeps the upper bound from falling below the lower one when the text is
        // larger than the image; std::clamp is undefined for reversed bounds.
        at.x = std::clamp(at.x, 0, std::max(0, overlay.cols - size.width - 2));
        at.y = std::clamp(at.y, size.height + 2, std::max(size.height + 2, overlay.rows - baseline - 2));
        // Below a label already drawn where they would overlap.
        for (const cv::Rect& drawn : boxes)
            if ((cv::Rect(at.x - 2, at.y - size.height - 2, size.width + 4, size.height + baseline + 4) & drawn).area() > 0)
                at.y = drawn.br().y + size.height + 2;
        // Moving down may have passed the bottom edge; staying inside the image takes precedence
        // over keeping clear of earlier labels.
        at.y = std::clamp(at.y, size.height + 2, std::max(size.height + 2, overlay.rows - baseline - 2));
        const cv::Rect box(at.x - 2, at.y - size.height - 2, size.width + 4, size.height + baseline + 4);
        cv::rectangle(overlay, box, kSheetBackground, cv::FILLED);
        // Recorded for the labels that follow, so the order of drawing decides which label keeps
        // its place.
        boxes.push_back(box);
        cv::putText(overlay, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale, colour, 1, cv::LINE_AA);
    };
    // `pxDigits` applies to pixels only: millimetres keep one decimal.
    const auto length = [&](double px, double mm, int pxDigits) {
        char text[48];
        if (m.mm)
            std::snprintf(text, sizeof text, "%.1f mm", mm);
        else
            std::snprintf(text, sizeof text, "%.*f px", pxDigits, px);
        return std::string(text);
    };
    const auto axis = [&](cv::Point2d a, cv::Point2d b, double px, double mm, const cv::Scalar& colour) {
        const cv::Point pa(static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)));
        const cv::Point pb(static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)));
        cv::line(overlay, pa, pb, colour, thickness, cv::LINE_8);
        label(pb, length(px, mm, 1), colour);
    };
    // The zeros are never printed, because `length` tests `m.mm` again and then writes pixels.
    const double longMm = m.mm ? m.mm->long_axis_mm : 0.0, shortMm = m.mm ? m.mm->short_axis_mm : 0.0;
    axis(m.long_axis_endpoints[0], m.long_axis_endpoints[1], m.long_axis_px, longMm, kLongAxisColour);
    axis(m.short_axis_endpoints[0], m.short_axis_endpoints[1], m.short_axis_px, shortMm, kShortAxisColour);

    // The callipers: their ticks run across them, a few line widths long.
    // The width is labelled below its right end, the depth beside its top
    // one, away from the diameters' labels.
    const int tick = 3 * thickness + 2;
    const auto calliper = [&](const std::array<cv::Point, 2>& ends, cv::Point across, cv::Point labelAt,
                              const std::string& text) {
        cv::line(overlay, ends[0], ends[1], kCalliperColour, thickness, cv::LINE_8);
        for (const cv::Point& end : ends)
            cv::line(overlay, end - across, end + across, kCalliperColour, thickness, cv::LINE_8);
        label(labelAt, text, kCalliperColour);
    };
    calliper(m.width_endpoints, {0, tick}, m.width_endpoints[1] + cv::Point(0, 2 * tick),
             "W " + length(m.width_px, m.mm ? m.mm->width_mm : 0.0, 0));
    calliper(m.depth_endpoints, {tick, 0}, m.depth_endpoints[0] + cv::Point(tick, 0),
             "D " + length(m.depth_px, m.mm ? m.mm->depth_mm : 0.0, 0));
    return boxes;
}

// Each row takes a heading band, a tile with its caption and a gap: 28 + 220 + 24 + 6 = 278
// pixels, so the sheet is 28 + 2 * 278 = 584 high. Five columns make it 6 + 5 * 226 = 1136 wide.
cv::Mat DrawContactSheet(const std::vector<SheetTile>& worst, const std::vector<SheetTile>& best) {
    // At least one column, so that two empty rows still give a sheet with its headings.
    const std::size_t columns = std::max<std::size_t>(1, std::max(worst.size(), best.size()));
    const int width = kGap + static_cast<int>(columns) * (kTileSide + kGap);
    const int rowHeight = kBandHeight + kTileSide + kCaptionHeight + kGap;
    cv::Mat sheet(kBandHeight + 2 * rowHeight, width, CV_8UC3, kSheetBackground);

    cv::putText(sheet, "green: expert outline", {kGap, 19}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                kExpertColour, 1, cv::LINE_AA);
    cv::putText(sheet, "magenta: lesion-contour", {kGap + 200, 19}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                kOutlineColour, 1, cv::LINE_AA);

    const std::vector<SheetTile>* rows[2] = {&worst, &best};
    const char* labels[2] = {"worst by Dice", "best by Dice"};
    for (int r = 0; r < 2; ++r) {
        const int top = kBandHeight + r * rowHeight;
        cv::putText(sheet, labels[r], {kGap, top + 20}, cv::FONT_HERSHEY_SIMPLEX, 0.55, kTextColour,
                    1, cv::LINE_AA);
        for (std::size_t i = 0; i < rows[r]->size(); ++i) {
            const cv::Mat tile = DrawTile((*rows[r])[i]);
            const int left = kGap + static_cast<int>(i) * (kTileSide + kGap);
            // The target view has the tile's exact size and type, so copyTo writes into the
            // sheet's own pixels instead of allocating new ones.
            tile.copyTo(sheet(cv::Rect(left, top + kBandHeight, tile.cols, tile.rows)));
        }
    }
    return sheet;
}

// The result never shares pixels with `image`: a plain assignment of a cv::Mat would, and drawing
// on it would then change the caller's picture.
cv::Mat ToBgr(const cv::Mat& image) {
    cv::Mat bgr;
    if (image.channels() == 1)
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    else if (image.channels() == 4)
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = image.clone();
    return bgr;
}

}  // namespace lesion::host

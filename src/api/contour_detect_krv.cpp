// The exported entry point: argument checks, wrapping the host's pixels,
// grey conversion, the pipeline, and the copy into the host's buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/default_float_environment.hpp"
#include "common/method_constants.hpp"
#include "lesion_contour.h"
#include "pipeline/pipeline.hpp"

static_assert(sizeof(RoiRect) == sizeof(cv::Rect) && sizeof(RoiRect) == 16, "RoiRect layout");
static_assert(offsetof(RoiRect, x) == 0 && offsetof(RoiRect, y) == 4 &&
                  offsetof(RoiRect, width) == 8 && offsetof(RoiRect, height) == 12,
              "RoiRect field offsets");
static_assert(offsetof(cv::Rect, x) == 0 && offsetof(cv::Rect, y) == 4 &&
                  offsetof(cv::Rect, width) == 8 && offsetof(cv::Rect, height) == 12,
              "cv::Rect field offsets");
static_assert(sizeof(ContourPoint) == sizeof(cv::Point) && sizeof(ContourPoint) == 8,
              "ContourPoint layout");
static_assert(offsetof(ContourPoint, x) == 0 && offsetof(ContourPoint, y) == 4 &&
                  offsetof(cv::Point, x) == 0 && offsetof(cv::Point, y) == 4,
              "ContourPoint field offsets");

namespace {

// OpenCV's own check adds x + width in 32 bits, which overflow can
// defeat; check in 64 bits before any view is made.
bool RectInsideImage(const RoiRect& r, std::int32_t width, std::int32_t height) {
    const std::int64_t x = r.x, y = r.y, w = r.width, h = r.height;
    return width > 0 && height > 0 && x >= 0 && y >= 0 && w > 0 && h > 0 &&
           x + w <= width && y + h <= height;
}

}  // namespace

extern "C" LESION_CONTOUR_API std::int32_t ContourDetectKRV(const std::uint8_t* pixels,
                                                            std::int32_t channels,
                                                            std::int32_t width,
                                                            std::int32_t height,
                                                            const RoiRect* roi,
                                                            ContourPoint* contour) {
    if (pixels == nullptr || roi == nullptr || contour == nullptr) return 0;
    if (static_cast<std::uint32_t>(channels) - 1u > 3u || channels == 2) return 0;

    const lesion::DefaultFloatEnvironment floatEnvironment;
    try {
        const RoiRect rect = *roi;
        if (!RectInsideImage(rect, width, height)) return 0;

        // Time and memory grow with the working image, and a thin or tall
        // rectangle scales up to one of any size: refuse it before any image
        // work. A working height of 0 fails in the pipeline.
        const cv::Size working = lesion::WorkingSize(rect.width, rect.height);
        if (std::int64_t{working.width} * working.height > lesion::kMaxWorkingPixels) return 0;

        // The host's pixels are only read: the 1-channel path copies them and
        // the colour conversion writes into a matrix of its own. Only the
        // rectangle is made grey: the pipeline reads nothing outside it and
        // the conversion works pixel by pixel, so the outline is the one a
        // grey copy of the whole image gives, for a fraction of the time and
        // memory on large host images.
        const cv::Mat wrapped(height, width, CV_8UC(channels),
                              const_cast<std::uint8_t*>(pixels));
        const cv::Mat region = wrapped(cv::Rect(rect.x, rect.y, rect.width, rect.height));
        cv::Mat grey;
        if (channels == 1)
            grey = region.clone();
        else
            cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY, 0);

        const lesion::Contour outline = lesion::SegmentLesion(grey);

        // The host has room for roi.width * roi.height records and no more.
        const std::int64_t capacity = std::int64_t{rect.width} * rect.height;
        if (outline.empty() || static_cast<std::int64_t>(outline.size()) > capacity) return 0;

        const auto n = static_cast<std::int32_t>(outline.size());
        std::unique_ptr<ContourPoint[]> shifted(new ContourPoint[static_cast<std::size_t>(n)]);
        for (std::int32_t i = 0; i < n; ++i) {
            shifted[i].x = outline[i].x + rect.x;
            shifted[i].y = outline[i].y + rect.y;
        }
        std::memcpy(contour, shifted.get(), sizeof(ContourPoint) * static_cast<std::size_t>(n));
        return n;
    } catch (...) {
        return 0;
    }
}

// The host layer's C API (include/lesion_contour_host.h) over its C++ core.
#include "lesion_contour_host.h"

#include <cstddef>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>

#include "evaluation_stats.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "working_size_check.hpp"

// Callers compiled on their own rely on these sizes when they allocate the records, so a change of
// size must stop the build here. Swapping two fields of equal size would not be caught.
static_assert(sizeof(LesionHostWorkingSize) == 24, "record layout");
static_assert(sizeof(LesionHostPixelSpacing) == 16, "record layout");
static_assert(sizeof(LesionHostMeasurements) == 144, "record layout");
static_assert(sizeof(LesionHostAgreement) == 32, "record layout");

namespace {

bool FitImage(std::int32_t width, std::int32_t height) { return width > 0 && height > 0; }

// The count must not be negative: the cast would turn -1 into a huge reserve. The entry points
// refuse such counts before they call this.
std::vector<cv::Point> Points(const ContourPoint* points, std::int32_t count) {
    std::vector<cv::Point> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) out.emplace_back(points[i].x, points[i].y);
    return out;
}

// Runs `body`, turning any exception into LESION_HOST_E_INTERNAL: nothing
// may cross the C boundary.
template <typename Body>
std::int32_t Guarded(Body body) {
    try {
        body();
        return LESION_HOST_OK;
    } catch (...) {
        return LESION_HOST_E_INTERNAL;
    }
}

}  // namespace

extern "C" {

LESION_HOST_API std::int32_t LesionHostApiVersion(void) { return LESION_HOST_API_VERSION; }

// A refused size is still a successful call: the return code is LESION_HOST_OK and the verdict is
// in reason. Zero or negative sides are not argument errors here; they go to CheckWorkingSize like
// the others.
LESION_HOST_API std::int32_t LesionHostCheckWorkingSize(std::int32_t roi_width, std::int32_t roi_height,
                                                        LesionHostWorkingSize* size) {
    if (size == nullptr) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        using lesion::host::WorkingSizeVerdict;
        const lesion::host::WorkingSizeCheck check = lesion::host::CheckWorkingSize({roi_width, roi_height});
        LesionHostWorkingSize out{};
        // The last branch takes every verdict not named before it, so a new verdict would be
        // reported as too large until it gets its own case.
        out.reason = check.verdict == WorkingSizeVerdict::kTaken     ? LESION_HOST_SIZE_OK
                     : check.verdict == WorkingSizeVerdict::kEmpty   ? LESION_HOST_SIZE_EMPTY
                     : check.verdict == WorkingSizeVerdict::kTooFlat ? LESION_HOST_SIZE_TOO_FLAT
                                                                     : LESION_HOST_SIZE_TOO_LARGE;
        out.width = check.width;
        out.height = check.height;
        out.min_rows = lesion::host::MinWorkingRows();
        out.max_pixels = lesion::host::MaxWorkingPixels();
        *size = out;
    });
}

// Fills the caller's buffer with the mask of the outline. The buffer must hold width * height
// bytes, row after row without padding: 640 x 480 needs 307200.
LESION_HOST_API std::int32_t LesionHostFillOutline(const ContourPoint* points, std::int32_t count,
                                                   std::int32_t width, std::int32_t height, std::uint8_t* mask) {
    // A null points is accepted when count is 0, so an empty outline reaches the core code instead
    // of being an argument error.
    if ((points == nullptr && count > 0) || count < 0 || !FitImage(width, height) || mask == nullptr)
        return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        const cv::Mat filled = lesion::host::FillOutline(Points(points, count), cv::Size(width, height));
        // The Mat only wraps the caller's memory. copyTo writes into it as long as size and type
        // match those of filled; otherwise OpenCV would allocate a new buffer and leave mask
        // untouched.
        filled.copyTo(cv::Mat(height, width, CV_8UC1, mask));
    });
}

LESION_HOST_API std::int32_t LesionHostMeasureOutline(const ContourPoint* points, std::int32_t count,
                                                      std::int32_t width, std::int32_t height,
                                                      const LesionHostPixelSpacing* spacing,
                                                      LesionHostMeasurements* measurements) {
    if ((points == nullptr && count > 0) || count < 0 || !FitImage(width, height) || measurements == nullptr)
        return LESION_HOST_E_ARGUMENT;
    // Written as a negated test so that NaN is refused too, since every comparison with NaN is
    // false.
    if (spacing != nullptr && !(spacing->x > 0.0 && spacing->y > 0.0)) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        // Stays empty when the caller passes no spacing, which is how the core code is told that
        // no spacing is known.
        std::optional<lesion::host::PixelSpacing> mmPerPixel;
        if (spacing != nullptr) mmPerPixel = lesion::host::PixelSpacing{spacing->x, spacing->y};
        const lesion::host::Measurements m =
            lesion::host::MeasureOutline(Points(points, count), cv::Size(width, height), mmPerPixel);
        // Starts at zero, so has_mm and the millimetre fields stay 0 when there is no m.mm. The
        // caller's record is written only at the end, so an exception leaves it as it was.
        LesionHostMeasurements out{};
        out.area_px = m.area_px;
        out.perimeter_px = m.perimeter_px;
        out.long_axis_px = m.long_axis_px;
        for (int k = 0; k < 2; ++k) {
            // Endpoints are flattened as x0, y0, x1, y1: for k = 1 the point goes to slots 2 and
            // 3.
            out.long_axis_endpoints[2 * k] = m.long_axis_endpoints[k].x;
            out.long_axis_endpoints[2 * k + 1] = m.long_axis_endpoints[k].y;
            out.short_axis_endpoints[2 * k] = m.short_axis_endpoints[k].x;
            out.short_axis_endpoints[2 * k + 1] = m.short_axis_endpoints[k].y;
        }
        out.short_axis_px = m.short_axis_px;
        out.depth_width_ratio = m.depth_width_ratio;
        out.orientation_deg = m.orientation_deg;
        out.circularity = m.circularity;
        out.solidity = m.solidity;
        if (m.mm) {
            out.has_mm = 1;
            out.area_mm2 = m.mm->area_mm2;
            out.perimeter_mm = m.mm->perimeter_mm;
            out.long_axis_mm = m.mm->long_axis_mm;
            out.short_axis_mm = m.mm->short_axis_mm;
        }
        *measurements = out;
    });
}

LESION_HOST_API std::int32_t LesionHostBlandAltman(const double* differences, std::int32_t count,
                                                   LesionHostAgreement* agreement) {
    if ((differences == nullptr && count > 0) || count < 0 || agreement == nullptr) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        const lesion::host::Agreement a =
            lesion::host::BlandAltman(std::vector<double>(differences, differences + count));
        *agreement = {static_cast<std::int64_t>(a.pairs), a.meanDifference, a.lowerLimit, a.upperLimit};
    });
}

}  // extern "C"

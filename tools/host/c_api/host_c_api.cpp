// The host layer's C API (include/lesion_contour_host.h) over its C++ core.
#include "lesion_contour_host.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>

#include "descriptor_fields.hpp"
#include "dicom_frame_handle.hpp"
#include "dicom_results.hpp"
#include "evaluation_stats.hpp"
#include "given_outline.hpp"
#include "lesion_descriptors.hpp"
#include "measurement_fields.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "review_score.hpp"
#include "working_size_check.hpp"

// The sizes are part of the binary interface. A caller built against the header lays out these
// records itself, so a size that changes here must stop the build.
static_assert(sizeof(LesionHostWorkingSize) == 24, "record layout");
static_assert(sizeof(LesionHostPixelSpacing) == 16, "record layout");
static_assert(sizeof(LesionHostMeasurements) == 144, "record layout");
static_assert(sizeof(LesionHostAgreement) == 32, "record layout");
static_assert(sizeof(LesionHostReview) == 72, "record layout");
static_assert(sizeof(LesionHostDicomIdentity) == 40, "record layout");
// The reason codes are the C++ reasons counted from 1; the record's signals
// are the signal table's rows in order.
static_assert(static_cast<int>(lesion::host::ReviewReason::kOutlineUnlikeRectangle) + 1 ==
                  LESION_HOST_REASON_OUTLINE_DOES_NOT_FIT &&
              static_cast<int>(lesion::host::ReviewReason::kGreyLevelsNotSeparated) + 1 ==
                  LESION_HOST_REASON_GREY_LEVELS_NOT_SEPARATED &&
              static_cast<int>(lesion::host::ReviewReason::kDarkPastOutline) + 1 ==
                  LESION_HOST_REASON_DARK_PAST_OUTLINE &&
              static_cast<int>(lesion::host::ReviewReason::kLowContrast) + 1 == LESION_HOST_REASON_LOW_CONTRAST &&
              static_cast<int>(lesion::host::ReviewReason::kNoOutline) + 1 == LESION_HOST_REASON_NO_OUTLINE,
              "reason codes");
// LesionHostReviewOutline fills the record's signals by table row, so a row without a slot would
// be written past the array.
static_assert(lesion::host::kReviewSignalCount == LESION_HOST_REVIEW_SIGNALS, "one signal of the record per row");
// The review appends reasons by count alone, so the array has to hold the longest list: one reason
// for each signal and one more.
static_assert(sizeof(LesionHostReview::reasons) / sizeof(std::int32_t) >= lesion::host::kReviewSignalCount + 1,
              "room for every reason");

namespace {

// Keeps zero and negative sizes away from the cv::Mat headers that are laid over the callers'
// buffers.
bool FitImage(std::int32_t width, std::int32_t height) { return width > 0 && height > 0; }

// Copies the caller's points into OpenCV's type. With count 0 the pointer is not read, so it may
// be null. A negative count would become a huge reserve, which is why each caller refuses it
// first.
std::vector<cv::Point> Points(const ContourPoint* points, std::int32_t count) {
    std::vector<cv::Point> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) out.emplace_back(points[i].x, points[i].y);
    return out;
}

// Sets the text's length; copies it with its NUL when `capacity` holds them.
std::int32_t CopyText(const std::string& text, char* out, std::int64_t capacity, std::int64_t* length) {
    *length = static_cast<std::int64_t>(text.size());
    // The NUL needs a byte of its own, so a text of 10 characters needs a capacity of 11. The
    // length is already set when this returns and out is untouched, so a caller can ask with
    // capacity 0 first and call again with length + 1.
    if (*length >= capacity) return LESION_HOST_E_SPACE;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return LESION_HOST_OK;
}

// Runs `body`, turning any exception into LESION_HOST_E_INTERNAL: nothing
// may cross the C boundary.
template <typename Body>
std::int32_t Guarded(Body body) {
    try {
        // The body's own return value is not looked at. One that has another status to report must
        // put it in a captured variable, as LesionHostDescribeOutline does.
        body();
        return LESION_HOST_OK;
    } catch (...) {
        return LESION_HOST_E_INTERNAL;
    }
}

}  // namespace

extern "C" {

// The number is compiled into the library, so a caller can compare it with the header it was built
// against.
LESION_HOST_API std::int32_t LesionHostApiVersion(void) { return LESION_HOST_API_VERSION; }

// The status tells only whether the check ran. A rectangle that cannot be used still gives
// LESION_HOST_OK, with the verdict in size->reason.
LESION_HOST_API std::int32_t LesionHostCheckWorkingSize(std::int32_t roi_width, std::int32_t roi_height,
                                                        LesionHostWorkingSize* size) {
    if (size == nullptr) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        using lesion::host::WorkingSizeVerdict;
        const lesion::host::WorkingSizeCheck check = lesion::host::CheckWorkingSize({roi_width, roi_height});
        LesionHostWorkingSize out{};
        // Every verdict not named here comes out as too large, so a new WorkingSizeVerdict needs a
        // branch of its own.
        out.reason = check.verdict == WorkingSizeVerdict::kTaken     ? LESION_HOST_SIZE_OK
                     : check.verdict == WorkingSizeVerdict::kEmpty   ? LESION_HOST_SIZE_EMPTY
                     : check.verdict == WorkingSizeVerdict::kTooFlat ? LESION_HOST_SIZE_TOO_FLAT
                                                                     : LESION_HOST_SIZE_TOO_LARGE;
        out.width = check.width;
        out.height = check.height;
        // The limits are filled in for every verdict, so a caller can say how far a refused
        // rectangle is from them.
        out.min_rows = lesion::host::MinWorkingRows();
        out.max_pixels = lesion::host::MaxWorkingPixels();
        *size = out;
    });
}

LESION_HOST_API std::int32_t LesionHostFillOutline(const ContourPoint* points, std::int32_t count,
                                                   std::int32_t width, std::int32_t height, std::uint8_t* mask) {
    // No points at all is a valid call, with or without a pointer; whatever an empty outline fills
    // is up to FillOutline.
    if ((points == nullptr && count > 0) || count < 0 || !FitImage(width, height) || mask == nullptr)
        return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        const cv::Mat filled = lesion::host::FillOutline(Points(points, count), cv::Size(width, height));
        // The header covers the caller's width * height bytes, with no gap between rows. copyTo
        // writes into them only while the filled mask has this same size and type; otherwise
        // OpenCV would allocate a new matrix and the caller's buffer would stay as it was.
        filled.copyTo(cv::Mat(height, width, CV_8UC1, mask));
    });
}

LESION_HOST_API std::int32_t LesionHostMeasureOutline(const ContourPoint* points, std::int32_t count,
                                                      std::int32_t width, std::int32_t height,
                                                      const LesionHostPixelSpacing* spacing,
                                                      LesionHostMeasurements* measurements) {
    if ((points == nullptr && count > 0) || count < 0 || !FitImage(width, height) || measurements == nullptr)
        return LESION_HOST_E_ARGUMENT;
    // Written as a negated "greater than" so that NaN is refused along with zero and negative
    // values; a test for x <= 0.0 would let NaN through.
    if (spacing != nullptr && !(spacing->x > 0.0 && spacing->y > 0.0)) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        std::optional<lesion::host::PixelSpacing> mmPerPixel;
        if (spacing != nullptr) mmPerPixel = lesion::host::PixelSpacing{spacing->x, spacing->y};
        const lesion::host::Measurements m =
            lesion::host::MeasureOutline(Points(points, count), cv::Size(width, height), mmPerPixel);
        // Zeroed first, so without a spacing has_mm and the millimetre fields are 0. The caller's
        // record is replaced only after the measuring succeeded.
        LesionHostMeasurements out{};
        out.area_px = m.area_px;
        out.perimeter_px = m.perimeter_px;
        out.long_axis_px = m.long_axis_px;
        // Each axis is flattened to x0, y0, x1, y1: k = 0 fills slots 0 and 1, k = 1 fills slots 2
        // and 3.
        for (int k = 0; k < 2; ++k) {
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

LESION_HOST_API std::int32_t LesionHostDescribeOutline(const std::uint8_t* pixels, std::int32_t channels,
                                                       std::int32_t width, std::int32_t height,
                                                       const ContourPoint* points, std::int32_t count,
                                                       const LesionHostPixelSpacing* spacing, char* json,
                                                       std::int64_t capacity, std::int64_t* length) {
    // json may be null when capacity is 0, which is how a caller asks for the length alone. length
    // itself is required, since it is set whether or not the text fits.
    if (pixels == nullptr || (points == nullptr && count > 0) || count < 0 || length == nullptr || capacity < 0 ||
        (json == nullptr && capacity > 0))
        return LESION_HOST_E_ARGUMENT;
    if ((channels != 1 && channels != 3 && channels != 4) || !FitImage(width, height)) return LESION_HOST_E_ARGUMENT;
    if (spacing != nullptr && !(spacing->x > 0.0 && spacing->y > 0.0)) return LESION_HOST_E_ARGUMENT;
    // Too small a buffer is not an exception, so CopyText's answer leaves the lambda through this
    // variable, while Guarded reports only whether something was thrown.
    std::int32_t status = LESION_HOST_OK;
    const std::int32_t guarded = Guarded([&] {
        using namespace lesion::host;
        std::optional<PixelSpacing> mmPerPixel;
        if (spacing != nullptr) mmPerPixel = PixelSpacing{spacing->x, spacing->y};
        // cv::Mat takes no pointer to const data, hence the cast; the header itself is const. It
        // copies nothing and takes the rows as packed, width * channels bytes each.
        const cv::Mat image(height, width, CV_8UC(channels), const_cast<std::uint8_t*>(pixels));
        const std::vector<cv::Point> outline = Points(points, count);
        // Measured once, and the same figures and spacing go to the descriptors, so both halves of
        // the JSON rest on one measurement.
        const Measurements m = MeasureOutline(outline, image.size(), mmPerPixel);
        const nlohmann::ordered_json text = {{"measurements", MeasurementsToJson(m)},
                                             {"descriptors", DescriptorsToJson(DescribeLesion(image, outline, m, mmPerPixel))}};
        // The text has to be built in full before its length is known, so asking for the length
        // costs as much as fetching the text.
        status = CopyText(text.dump(), json, capacity, length);
    });
    // An exception takes precedence: status is set last in the body, so after a throw it would
    // still read LESION_HOST_OK.
    return guarded != LESION_HOST_OK ? guarded : status;
}

LESION_HOST_API std::int32_t LesionHostBlandAltman(const double* differences, std::int32_t count,
                                                   LesionHostAgreement* agreement) {
    if ((differences == nullptr && count > 0) || count < 0 || agreement == nullptr) return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        // A null pointer with count 0 gives an empty vector, as C++ allows adding 0 to null.
        const lesion::host::Agreement a =
            lesion::host::BlandAltman(std::vector<double>(differences, differences + count));
        *agreement = {static_cast<std::int64_t>(a.pairs), a.meanDifference, a.lowerLimit, a.upperLimit};
    });
}

LESION_HOST_API std::int32_t LesionHostReviewOutline(const std::uint8_t* pixels, std::int32_t channels,
                                                     std::int32_t width, std::int32_t height, const RoiRect* roi,
                                                     const ContourPoint* points, std::int32_t count,
                                                     LesionHostReview* review) {
    if (pixels == nullptr || roi == nullptr || review == nullptr || (points == nullptr && count > 0) || count < 0)
        return LESION_HOST_E_ARGUMENT;
    if ((channels != 1 && channels != 3 && channels != 4) || !FitImage(width, height)) return LESION_HOST_E_ARGUMENT;
    const cv::Rect rect(roi->x, roi->y, roi->width, roi->height);
    // A rectangle lies inside the image exactly when clipping it changes nothing. In an image 100
    // wide, x 90 with width 20 is clipped to width 10, differs and is refused.
    if (rect.width <= 0 || rect.height <= 0 || (rect & cv::Rect(0, 0, width, height)) != rect)
        return LESION_HOST_E_ARGUMENT;
    return Guarded([&] {
        // A header on the caller's pixels: the review reads the rectangle's
        // and its ring's, nothing is copied.
        const cv::Mat image(height, width, CV_8UC(channels), const_cast<std::uint8_t*>(pixels));
        const lesion::host::Review r = lesion::host::ReviewOutline(image, rect, Points(points, count));
        LesionHostReview out{};
        out.score = r.score;
        out.flag = r.flag ? 1 : 0;
        // reason_count is both the number of reasons and the next free slot, starting at 0 from
        // the zeroed record. Codes start at 1, so a 0 in the array marks an unused slot.
        for (const lesion::host::ReviewReason reason : r.reasons)
            out.reasons[out.reason_count++] = static_cast<std::int32_t>(reason) + 1;
        // Each table row holds a pointer to a member of the signals, which picks the field to
        // copy. signals[i] therefore belongs to the name that LesionHostReviewSignalName(i)
        // returns.
        for (std::size_t i = 0; i < lesion::host::kReviewSignalCount; ++i)
            out.signals[i] = r.signals.*lesion::host::kReviewSignalTable[i].member;
        *review = out;
    });
}

LESION_HOST_API const char* LesionHostReviewSignalName(std::int32_t index) {
    // Null past the last row lets a caller list the names by counting up from 0 until it gets
    // null.
    if (index < 0 || static_cast<std::size_t>(index) >= lesion::host::kReviewSignalCount) return nullptr;
    return lesion::host::kReviewSignalTable[index].name;
}

LESION_HOST_API const char* LesionHostReviewReasonText(std::int32_t reason) {
    // The two codes named here must stay the lowest and the highest. A 0 from an unused slot of
    // the record gives null.
    if (reason < LESION_HOST_REASON_OUTLINE_DOES_NOT_FIT || reason > LESION_HOST_REASON_NO_OUTLINE) return nullptr;
    return lesion::host::ReviewReasonText(static_cast<lesion::host::ReviewReason>(reason - 1));
}

// A faulty outline is a result of this call, reported as LESION_HOST_E_INPUT with the point and a
// message. Both outputs are optional, and for a good outline neither is written.
LESION_HOST_API std::int32_t LesionHostCheckOutline(const ContourPoint* points, std::int32_t count,
                                                    std::int32_t width, std::int32_t height, std::int32_t* point,
                                                    char* message, std::int32_t message_size) {
    if ((points == nullptr && count != 0) || count < 0 || width <= 0 || height <= 0 || message_size < 0 ||
        (message == nullptr && message_size > 0))
        return LESION_HOST_E_ARGUMENT;
    try {
        const std::optional<lesion::host::OutlineProblem> problem =
            lesion::host::GivenOutlineProblem(Points(points, count), cv::Size(width, height));
        if (!problem) return LESION_HOST_OK;
        // -1 says that the problem does not belong to one particular point; otherwise this is the
        // point's index.
        if (point != nullptr) *point = problem->point ? static_cast<std::int32_t>(*problem->point) : -1;
        if (message_size > 0) {
            // strncpy adds no NUL when the text fills the space, so the last byte is set by hand:
            // a size of 8 keeps at most 7 characters. The check above keeps size - 1 from wrapping
            // at 0.
            std::strncpy(message, problem->message.c_str(), static_cast<std::size_t>(message_size) - 1);
            message[message_size - 1] = '\0';
        }
        return LESION_HOST_E_INPUT;
    } catch (...) {
        return LESION_HOST_E_INTERNAL;
    }
}

LESION_HOST_API std::int32_t LesionHostWriteDicomResults(
    const LesionHostDicomFrame* source, const ContourPoint* points, std::int32_t count, std::int32_t outline_source,
    const LesionHostMeasurements* measurements, const LesionHostSpacingChoice* spacing,
    const LesionHostReview* review, const LesionHostDicomIdentity* identity, const char* report_path,
    const char* segmentation_path, char* error, std::int32_t error_size) {
    // Unlike in the calls above, points may not be null even when count is 0. One of the two paths
    // may be null, but not both. The range check on the source makes the later cast to
    // SpacingSource valid, and the bound on reason_count keeps the loop over the reasons inside
    // their array.
    if (source == nullptr || points == nullptr || count < 0 || measurements == nullptr ||
        (outline_source != LESION_HOST_OUTLINE_LIBRARY && outline_source != LESION_HOST_OUTLINE_USER) ||
        (report_path == nullptr && segmentation_path == nullptr) || error_size < 0 ||
        (error == nullptr && error_size > 0) || spacing == nullptr ||
        spacing->source < LESION_HOST_SPACING_ULTRASOUND_REGION || spacing->source > LESION_HOST_SPACING_NONE ||
        (review != nullptr && (review->reason_count < 0 || review->reason_count > 5)))
        return LESION_HOST_E_ARGUMENT;
    using namespace lesion::host;
    DicomResultContent result;
    result.outline = Points(points, count);
    result.outlineSource = outline_source == LESION_HOST_OUTLINE_USER ? OutlineSource::kUser : OutlineSource::kLibrary;
    // The record's figures as given; what it has no room for (the width and
    // depth, the descriptors) from the outline on the frame read, with the
    // spacing's millimetres.
    std::optional<PixelSpacing> mm;
    // Any has_mm other than 1 counts as no spacing, and mm_x and mm_y are then not read.
    if (spacing->has_mm == 1) mm = PixelSpacing{spacing->mm_x, spacing->mm_y};
    // A reference into the result, so each assignment to m below changes what is written to the
    // files.
    Measurements& m = result.measurements;
    try {
        // The descriptors are computed from the fresh measurement, before the record's figures
        // replace parts of m, so this order matters.
        m = MeasureOutline(result.outline, source->frame.pixels.size(), mm);
        result.descriptors = DescribeLesion(source->frame.pixels, result.outline, m, mm);
    } catch (...) {
        return LESION_HOST_E_INTERNAL;
    }
    // These four lengths and areas come from the record. The axis endpoints, the ratio, the
    // orientation, the circularity and the solidity keep the values measured above.
    m.area_px = measurements->area_px;
    m.perimeter_px = measurements->perimeter_px;
    m.long_axis_px = measurements->long_axis_px;
    m.short_axis_px = measurements->short_axis_px;
    // Has to run before the next statement sets m.mm, because it asks whether the spacing itself
    // gave millimetres. The case is a record that has them while the spacing has none.
    if (measurements->has_mm == 1 && !m.mm) m.width_px = m.depth_px = 0;  // no millimetres for them: not written
    // The new value is built in full before it replaces m.mm, so the width and depth measured with
    // the spacing carry over. A record without millimetres also drops the ones measured here.
    if (measurements->has_mm == 1)
        m.mm = MillimetreMeasurements{measurements->area_mm2, measurements->perimeter_mm, measurements->long_axis_mm,
                                      measurements->short_axis_mm, m.mm ? m.mm->width_mm : 0.0,
                                      m.mm ? m.mm->depth_mm : 0.0};
    else
        m.mm.reset();
    result.spacingSource = static_cast<SpacingSource>(spacing->source);
    // strnlen stops at the end of the array, so a reason that fills it without a NUL is not read
    // past its end. An empty one leaves spacingReason unset.
    const std::string reason(spacing->reason, ::strnlen(spacing->reason, sizeof spacing->reason));
    if (!reason.empty()) result.spacingReason = reason;
    if (review != nullptr) {
        Review r;
        r.score = review->score;
        r.flag = review->flag == 1;
        // Turns the codes, counted from 1, back into ReviewReason. An unknown code returns here,
        // before any file has been written.
        for (std::int32_t i = 0; i < review->reason_count; ++i) {
            if (review->reasons[i] < LESION_HOST_REASON_OUTLINE_DOES_NOT_FIT ||
                review->reasons[i] > LESION_HOST_REASON_NO_OUTLINE)
                return LESION_HOST_E_ARGUMENT;
            r.reasons.push_back(static_cast<ReviewReason>(review->reasons[i] - 1));
        }
        result.review = r;
    }
    DicomResultIdentity who;
    if (identity != nullptr) {
        // A null field of the identity becomes an empty string, since std::string may not be built
        // from null.
        const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        who.uidRoot = text(identity->uid_root);
        who.manufacturer = text(identity->manufacturer);
        who.institutionName = text(identity->institution_name);
        who.stationName = text(identity->station_name);
        std::string versions = text(identity->software_versions);
        // Splits the versions at line breaks and skips empty lines. For "A\n\nB" the first pass
        // adds "A" and moves start to 2, the second finds end at 2 and adds nothing, and the third
        // finds no break, so min turns npos into the size 4 and "B" is added. start is then 5 and
        // the loop ends.
        for (std::size_t start = 0; start < versions.size();) {
            const std::size_t end = std::min(versions.find('\n', start), versions.size());
            if (end > start) who.softwareVersions.push_back(versions.substr(start, end - start));
            start = end + 1;
        }
    }
    DicomResultPaths paths;
    // A null path leaves its entry at the default, so a caller can ask for just the report or just
    // the segmentation.
    if (report_path != nullptr) paths.report = report_path;
    if (segmentation_path != nullptr) paths.segmentation = segmentation_path;
    try {
        // source->path goes along so that the writer knows which file the frame was read from; it
        // is empty for a frame read from bytes.
        WriteDicomResults(source->frame.info, result, paths, who, source->path);
        return LESION_HOST_OK;
    } catch (const InputError& e) {
        // Only an InputError hands its text to the caller. Any other exception gives just the
        // status and leaves the error buffer as it was.
        if (error_size > 0) {
            std::strncpy(error, e.what(), static_cast<std::size_t>(error_size) - 1);
            error[error_size - 1] = '\0';
        }
        return LESION_HOST_E_INPUT;
    } catch (...) {
        return LESION_HOST_E_INTERNAL;
    }
}

}  // extern "C"

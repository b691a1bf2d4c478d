// The DICOM part of the host library's C API (lesion_contour_host.h): the
// reader and the calibration rules of lesion_host_dicom behind a handle.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "dicom_frame_handle.hpp"
#include "dicom_image.hpp"
#include "lesion_contour_host.h"
#include "ultrasound_calibration.hpp"

// Callers read these records as plain C structs, so a changed field or padding has to fail the
// build instead of shifting what they read.
static_assert(sizeof(LesionHostDicomImageInfo) == 152, "LesionHostDicomImageInfo is 152 bytes");
static_assert(sizeof(LesionHostSpacingChoice) == 152, "LesionHostSpacingChoice is 152 bytes");
// LesionHostDicomSpacing casts the C++ enum straight into the record, so the numbers on both sides
// must agree.
static_assert(static_cast<int>(lesion::host::SpacingSource::kUltrasoundRegion) ==
                      LESION_HOST_SPACING_ULTRASOUND_REGION &&
                  static_cast<int>(lesion::host::SpacingSource::kUser) == LESION_HOST_SPACING_USER &&
                  static_cast<int>(lesion::host::SpacingSource::kNone) == LESION_HOST_SPACING_NONE,
              "the C API's spacing sources are SpacingSource's");

namespace {

// Cuts the text to the buffer and ends it with a NUL: with size 4, "abcdef" becomes "abc". A null
// or zero-sized buffer means that the caller wants no text, and nothing is written.
void CopyText(const std::string& text, char* to, int32_t size) {
    if (to == nullptr || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// Reads a frame with `read`, into a new handle; the C API's status.
template <typename Read>
int32_t ReadFrame(Read read, int32_t frame, int64_t max_pixels, LesionHostDicomFrame** image, char* message,
                  int32_t message_size) {
    *image = nullptr;
    // No exception may leave through the extern "C" functions, so each one ends here as a status.
    // The handle is assigned only after both the read and the allocation succeed, so *image stays
    // null on failure.
    try {
        lesion::host::DicomReadOptions options;
        options.frame = frame;
        // Zero keeps the default limit of DicomReadOptions. Both callers refuse negative values,
        // which this cast would turn into huge ones.
        if (max_pixels > 0) options.maxPixels = static_cast<std::uint64_t>(max_pixels);
        *image = new LesionHostDicomFrame{read(options), {}};
        return LESION_HOST_OK;
    } catch (const lesion::host::DicomError& e) {
        CopyText(e.what(), message, message_size);
        return LESION_HOST_E_INPUT;
    } catch (...) {
        CopyText("out of memory", message, message_size);
        return LESION_HOST_E_INTERNAL;
    }
}

}  // namespace

extern "C" {

LESION_HOST_API int32_t LesionHostDicomRead(const uint8_t* bytes, int64_t size, int32_t frame, int64_t max_pixels,
                            LesionHostDicomFrame** image, char* message, int32_t message_size) {
    // Null bytes are accepted only with size 0, and that empty input is left for the reader to
    // judge. A refusal here comes before ReadFrame clears *image, so the caller's variable is
    // unchanged.
    if (image == nullptr || (bytes == nullptr && size != 0) || size < 0 || max_pixels < 0)
        return LESION_HOST_E_ARGUMENT;
    return ReadFrame(
        [&](const lesion::host::DicomReadOptions& options) {
            return lesion::host::ReadDicomBytes(bytes, static_cast<std::size_t>(size), options);
        },
        frame, max_pixels, image, message, message_size);
}

LESION_HOST_API int32_t LesionHostDicomReadFile(const char* path, int32_t frame, int64_t max_pixels,
                                                LesionHostDicomFrame** image, char* message,
                                                int32_t message_size) {
    if (image == nullptr || path == nullptr || max_pixels < 0) return LESION_HOST_E_ARGUMENT;
    const int32_t status = ReadFrame(
        [&](const lesion::host::DicomReadOptions& options) { return lesion::host::ReadDicomFile(path, options); },
        frame, max_pixels, image, message, message_size);
    // LesionHostWriteDicomResults hands this path on to the writer. It is set only on success, as
    // *image is null otherwise.
    if (status == LESION_HOST_OK) (*image)->path = path;
    return status;
}

LESION_HOST_API int32_t LesionHostDicomInfo(const LesionHostDicomFrame* image, LesionHostDicomImageInfo* info) {
    if (image == nullptr || info == nullptr) return LESION_HOST_E_ARGUMENT;
    const lesion::host::DicomFrame& f = image->frame;
    // Filled apart from the caller's record and zeroed first, so the bytes after each text are
    // zero and *info is replaced in one step.
    LesionHostDicomImageInfo out{};
    out.width = f.pixels.cols;
    out.height = f.pixels.rows;
    out.channels = f.pixels.channels();
    out.frame = f.info.frame;
    out.frames = f.info.frameCount;
    CopyText(f.info.transferSyntax, out.transfer_syntax, sizeof out.transfer_syntax);
    CopyText(f.info.photometric, out.photometric, sizeof out.photometric);
    *info = out;
    return LESION_HOST_OK;
}

// The pointer leads into the handle's own matrix: the caller must not free it, nor use it after
// LesionHostDicomFree.
LESION_HOST_API const uint8_t* LesionHostDicomPixels(const LesionHostDicomFrame* image) {
    return image == nullptr ? nullptr : image->frame.pixels.ptr<uint8_t>();
}

LESION_HOST_API int32_t LesionHostDicomSpacing(const LesionHostDicomFrame* image, const RoiRect* roi,
                               const LesionHostPixelSpacing* user, LesionHostSpacingChoice* choice) {
    if (image == nullptr || roi == nullptr || choice == nullptr) return LESION_HOST_E_ARGUMENT;
    std::optional<lesion::host::PixelSpacing> given;
    // A null user spacing is passed on as absent, not as zeros, so the choice can tell "not given"
    // from a given value.
    if (user != nullptr) given = lesion::host::PixelSpacing{user->x, user->y};
    const lesion::host::PixelSpacingChoice c = lesion::host::ChoosePixelSpacing(
        image->frame.info.regions, cv::Rect(roi->x, roi->y, roi->width, roi->height), true, given);
    LesionHostSpacingChoice out{};
    out.source = static_cast<int32_t>(c.source);
    // Without a spacing mm_x and mm_y stay 0, so a caller has to look at has_mm before using them.
    out.has_mm = c.mm ? 1 : 0;
    if (c.mm) out.mm_x = c.mm->x, out.mm_y = c.mm->y;
    CopyText(c.reason.value_or(""), out.reason, sizeof out.reason);
    *choice = out;
    return LESION_HOST_OK;
}

// Deleting null does nothing, so the null handle left by a failed read may be passed too.
LESION_HOST_API void LesionHostDicomFree(LesionHostDicomFrame* image) { delete image; }

}  // extern "C"

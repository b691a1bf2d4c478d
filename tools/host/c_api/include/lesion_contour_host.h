/*
 * lesion_contour_host.h - what a host does around ContourDetectKRV, for the
 * tools and the Python package: the working-size check of a rectangle with
 * the reason of a refusal, filling an outline into a mask, the clinical
 * measurements and lexicon descriptors of an outline, the Bland-Altman
 * agreement of measurements, the review of an outline (how likely it is
 * wrong), and the DICOM results of an outline (measurement report,
 * segmentation).
 *
 * A second shared library, liblesion_contour_host.so, beside the one that
 * outlines (liblesion_contour.so, whose one function stays the only export
 * of that library). It is built for Linux only; the Windows DLL is the
 * outlining library alone.
 *
 * C linkage; records of fixed layout (sizes stated below, no padding the
 * compiler chooses). The functions keep no state and may be called from
 * several threads at once; only LesionHostWriteDicomResults reads and
 * writes files. Each returns
 * LESION_HOST_OK or a LESION_HOST_E_* code, and writes its outputs only on
 * success.
 *
 * Versions: LESION_HOST_API_VERSION grows with every change of a record or a
 * function; LesionHostApiVersion() tells which one the loaded library has.
 * A host checks it before it relies on a record's layout.
 */
#ifndef LESION_CONTOUR_HOST_H
#define LESION_CONTOUR_HOST_H

#include <stdint.h>

#include "lesion_contour.h"

#if defined(__GNUC__) && defined(LESION_CONTOUR_HOST_BUILDING)
#  define LESION_HOST_API __attribute__((visibility("default")))
#else
#  define LESION_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define LESION_HOST_API_VERSION 8

#define LESION_HOST_OK 0
#define LESION_HOST_E_ARGUMENT 1  /* a null pointer, a negative count, an empty size */
#define LESION_HOST_E_INTERNAL 2  /* a failure of the library itself (out of memory, ...) */
#define LESION_HOST_E_INPUT 3     /* the input was refused; the message says why (version 2) */
#define LESION_HOST_E_SPACE 4     /* the output buffer is too small; the length needed is set (version 6) */

/* Why ContourDetectKRV would refuse a rectangle before any image work. */
#define LESION_HOST_SIZE_OK 0
#define LESION_HOST_SIZE_EMPTY 1      /* width or height not positive */
#define LESION_HOST_SIZE_TOO_LARGE 2  /* working image over max_pixels */
#define LESION_HOST_SIZE_TOO_FLAT 3   /* working image under min_rows rows */

/* The working image of a rectangle (24 bytes). */
typedef struct LesionHostWorkingSize {
    int32_t reason;      /* LESION_HOST_SIZE_*: whether the library takes the rectangle */
    int32_t width;       /* working columns (0 when the rectangle is empty) */
    int32_t height;      /* working rows; INT32_MAX when the scaled height does not fit 32 bits */
    int32_t min_rows;    /* the fewest working rows segmented */
    int64_t max_pixels;  /* the work limit: the largest working image segmented */
} LesionHostWorkingSize;

/* Millimetres per pixel along the columns (x) and the rows (y) (16 bytes). */
typedef struct LesionHostPixelSpacing {
    double x;
    double y;
} LesionHostPixelSpacing;

/*
 * The measurements of an outline (144 bytes). Lengths run between pixel
 * centres; the region is the outline filled as LesionHostFillOutline fills
 * it. The *_mm fields hold values only when has_mm is 1 (a spacing given).
 */
typedef struct LesionHostMeasurements {
    int32_t area_px;                   /* pixels of the filled outline */
    int32_t has_mm;                    /* 1: the millimetre fields are set */
    double perimeter_px;               /* length of the closed outline */
    double long_axis_px;               /* the longest distance between two outline points */
    int32_t long_axis_endpoints[4];    /* x0, y0, x1, y1: those two points */
    double short_axis_px;              /* the longest chord perpendicular to the long axis */
    double short_axis_endpoints[4];    /* x0, y0, x1, y1: its ends on the outline */
    double depth_width_ratio;          /* rows spanned over columns spanned */
    double orientation_deg;            /* the long axis's angle to the rows, in (-90, 90] */
    double circularity;                /* 4 pi area / perimeter^2 */
    double solidity;                   /* area over the filled convex hull's area */
    double area_mm2;
    double perimeter_mm;
    double long_axis_mm;
    double short_axis_mm;
} LesionHostMeasurements;

/*
 * Bland-Altman agreement of paired measurements (32 bytes): the mean of the
 * differences (method minus reference) and the 95 % limits of agreement,
 * mean -+ 1.96 sample standard deviations (0 spread below two pairs).
 */
typedef struct LesionHostAgreement {
    int64_t pairs;
    double mean_difference;
    double lower_limit;
    double upper_limit;
} LesionHostAgreement;

/* The LESION_HOST_API_VERSION the library was built with. */
LESION_HOST_API int32_t LesionHostApiVersion(void);

/*
 * The working image ContourDetectKRV would make of a rectangle of
 * `roi_width` x `roi_height` pixels, and whether it would segment it
 * (`reason`). A rectangle the check passes may still fail in the call (one
 * grey level, for example); one it refuses always fails with 0.
 */
LESION_HOST_API int32_t LesionHostCheckWorkingSize(int32_t roi_width, int32_t roi_height,
                                                   LesionHostWorkingSize* size);

/*
 * Fills the closed outline of `count` points (image coordinates, in order)
 * into `mask`, `height` rows of `width` bytes with no padding: 255 on and
 * inside the outline, 0 elsewhere; points outside the mask are clipped.
 * count 0 gives an all-zero mask.
 */
LESION_HOST_API int32_t LesionHostFillOutline(const ContourPoint* points, int32_t count, int32_t width,
                                              int32_t height, uint8_t* mask);

/*
 * Measures the outline of `count` points filled inside an image of `width`
 * x `height`; `spacing` may be null (no millimetres). count 0 gives all
 * zeros. The same figures as `lesion-contour segment --json`.
 */
LESION_HOST_API int32_t LesionHostMeasureOutline(const ContourPoint* points, int32_t count, int32_t width,
                                                 int32_t height, const LesionHostPixelSpacing* spacing,
                                                 LesionHostMeasurements* measurements);

/*
 * The measurements and the lexicon descriptors of the outline of `count`
 * points on its image, as JSON text {"measurements": {...}, "descriptors":
 * {...} or null}: the objects of the same names in `lesion-contour segment
 * --json`, every field of the measurement table (the record above holds the
 * first ones only). `pixels` is the image the outline was drawn on, `height`
 * rows of `width` pixels of `channels` (1, 3 or 4) bytes with no padding, in
 * blue-green-red order; `spacing` may be null (no millimetres). Sets
 * `*length` to the text's length in bytes, without the terminating NUL, and
 * writes the text and the NUL into `json` when `capacity` holds both;
 * otherwise returns LESION_HOST_E_SPACE and leaves `json` untouched (`json`
 * may be null with `capacity` 0 to ask the length). (Version 6.)
 */
LESION_HOST_API int32_t LesionHostDescribeOutline(const uint8_t* pixels, int32_t channels, int32_t width,
                                                  int32_t height, const ContourPoint* points, int32_t count,
                                                  const LesionHostPixelSpacing* spacing, char* json,
                                                  int64_t capacity, int64_t* length);

/*
 * The agreement of `count` differences (method minus reference); count 0
 * gives all zeros. `differences` may be null when count is 0.
 */
LESION_HOST_API int32_t LesionHostBlandAltman(const double* differences, int32_t count,
                                              LesionHostAgreement* agreement);

/* Why a review flags an outline; LesionHostReviewReasonText names them. */
#define LESION_HOST_REASON_OUTLINE_DOES_NOT_FIT 1  /* the outline fits no ellipse the rectangle holds */
#define LESION_HOST_REASON_GREY_LEVELS_NOT_SEPARATED 2
#define LESION_HOST_REASON_DARK_PAST_OUTLINE 3  /* the dark region goes on past the outline */
#define LESION_HOST_REASON_LOW_CONTRAST 4
#define LESION_HOST_REASON_NO_OUTLINE 5

/* The review's signals in LesionHostReview.signals; LesionHostReviewSignalName
 * names them ("ellipse_fit", ...: docs/review.md says what each measures). */
#define LESION_HOST_REVIEW_SIGNALS 4

/* The review of an outline: how likely it is wrong (72 bytes). */
typedef struct LesionHostReview {
    double score;          /* in [0, 1], higher meaning more likely wrong (Dice below 0.7) */
    int32_t flag;          /* 1: likely wrong */
    int32_t reason_count;  /* reasons[] used, strongest first; 0 unless flagged */
    int32_t reasons[5];    /* LESION_HOST_REASON_* */
    int32_t reserved;      /* 0 */
    double signals[LESION_HOST_REVIEW_SIGNALS]; /* the signals the score combines */
} LesionHostReview;

/*
 * Reviews the outline of `count` points (image coordinates, in order, as
 * ContourDetectKRV returned them for `roi`) of the image `pixels` (laid out
 * as for ContourDetectKRV, `channels` 1, 3 or 4); only the rectangle's pixels
 * and a band around the outline are read. count 0 (no outline) scores 1,
 * flagged for "no outline found". LESION_HOST_E_ARGUMENT for a null pointer, a
 * channel count or image size out of range, or a rectangle not inside the
 * image. The same review as `lesion-contour segment` prints. Version 4 (version
 * 3 took a mode and recorded other signals).
 */
LESION_HOST_API int32_t LesionHostReviewOutline(const uint8_t* pixels, int32_t channels, int32_t width,
                                                int32_t height, const RoiRect* roi, const ContourPoint* points,
                                                int32_t count, LesionHostReview* review);

/* The name of signals[index] of LesionHostReview ("ellipse_fit", ...), a
 * static string; null for an index out of range. Version 4. */
LESION_HOST_API const char* LesionHostReviewSignalName(int32_t index);

/* The text of a LESION_HOST_REASON_* code ("outline does not fit the rectangle", ...), a
 * static string; null for any other code. */
LESION_HOST_API const char* LesionHostReviewReasonText(int32_t reason);

/*
 * DICOM: one frame of a DICOM file held in memory, read with the tools'
 * reader (8-bit grey or BGR, as the library takes them) and kept behind a
 * handle until LesionHostDicomFree, with the file's ultrasound regions for
 * the spacing of an outline. See docs/dicom.md for what is read. Version 2.
 * A handle may be read from several threads at once; the functions that
 * take one keep no other state.
 */
typedef struct LesionHostDicomFrame LesionHostDicomFrame;

/* What LesionHostDicomRead read (152 bytes). */
typedef struct LesionHostDicomImageInfo {
    int32_t width;
    int32_t height;
    int32_t channels;          /* 1: grey; 3: blue, green, red */
    int32_t frame;             /* the frame read, 1-based */
    int32_t frames;            /* the frames the file holds */
    int32_t reserved;          /* 0 */
    char transfer_syntax[96];  /* its name, NUL-terminated */
    char photometric[32];      /* as stored, NUL-terminated */
} LesionHostDicomImageInfo;

/* Where an outline's millimetres come from. */
#define LESION_HOST_SPACING_ULTRASOUND_REGION 0
#define LESION_HOST_SPACING_USER 1
#define LESION_HOST_SPACING_NONE 2

/* The spacing of an outline and its source (152 bytes). */
typedef struct LesionHostSpacingChoice {
    int32_t source;     /* LESION_HOST_SPACING_* */
    int32_t has_mm;     /* 1: mm_x and mm_y hold millimetres per pixel */
    double mm_x;
    double mm_y;
    char reason[128];   /* why there are none, or that the user's overrode the file's; "" for none */
} LesionHostSpacingChoice;

/*
 * Reads frame `frame` (1-based) of the DICOM file in `bytes`; `max_pixels`
 * refuses larger frames before decoding (0: the reader's default, 4096 x
 * 4096). On LESION_HOST_E_INPUT, `message` (of `message_size` bytes) says
 * why in one line. On success *image is a new handle.
 */
LESION_HOST_API int32_t LesionHostDicomRead(const uint8_t* bytes, int64_t size, int32_t frame,
                                            int64_t max_pixels, LesionHostDicomFrame** image,
                                            char* message, int32_t message_size);

/*
 * The same for the DICOM file at `path` (a regular file, refused otherwise),
 * read from the file: values longer than 4 KiB, the pixel data among them,
 * are read only where the frame needs them. Version 8.
 */
LESION_HOST_API int32_t LesionHostDicomReadFile(const char* path, int32_t frame, int64_t max_pixels,
                                                LesionHostDicomFrame** image, char* message,
                                                int32_t message_size);

LESION_HOST_API int32_t LesionHostDicomInfo(const LesionHostDicomFrame* image,
                                            LesionHostDicomImageInfo* info);

/* height rows of width x channels bytes, no padding; valid until the handle is freed. */
LESION_HOST_API const uint8_t* LesionHostDicomPixels(const LesionHostDicomFrame* image);

/*
 * The spacing of an outline inside `roi`, by the ultrasound-region rules of
 * docs/dicom.md; `user` (may be null) overrides it.
 */
LESION_HOST_API int32_t LesionHostDicomSpacing(const LesionHostDicomFrame* image, const RoiRect* roi,
                                               const LesionHostPixelSpacing* user,
                                               LesionHostSpacingChoice* choice);

LESION_HOST_API void LesionHostDicomFree(LesionHostDicomFrame* image);

/* Who drew an outline: the library (as ContourDetectKRV returned it) or the
 * user (the library's corrected, or one drawn by hand). Version 5. */
#define LESION_HOST_OUTLINE_LIBRARY 0
#define LESION_HOST_OUTLINE_USER 1

/*
 * Whether `count` points (image coordinates, in order) can be taken as an
 * outline a user gives on an image of `width` x `height`: at least 3 of
 * them, no more than the image has pixels, each inside the image.
 * LESION_HOST_E_INPUT when not: *point (may be null) is the index of the
 * first point outside, or -1 when the fault is the count, and `message`
 * (`message_size` bytes) says why in one line, as `segment --outline` and
 * the viewer say it. Version 5.
 */
LESION_HOST_API int32_t LesionHostCheckOutline(const ContourPoint* points, int32_t count, int32_t width,
                                               int32_t height, int32_t* point, char* message,
                                               int32_t message_size);

/*
 * Who the DICOM results say made them, and the root of their UIDs (40
 * bytes, version 7): each a NUL-terminated text, or null (or "") for the
 * default. The UIDs are made from the result itself, so the same result
 * always has the same UIDs.
 */
typedef struct LesionHostDicomIdentity {
    const char* uid_root;           /* an organisation's UID root, at most 40 characters; default: 2.25 UIDs */
    const char* manufacturer;       /* default: "lesion-contour" */
    const char* software_versions;  /* values after the tool's own version, one a line ('\n'); default: none */
    const char* institution_name;   /* default: the image's */
    const char* station_name;       /* at most 16 characters; default: none */
} LesionHostDicomIdentity;

/*
 * Writes the DICOM results of an outline of `count` points drawn on the
 * frame `source` holds (as LesionHostDicomRead read it), the library's or
 * the user's (`outline_source`, LESION_HOST_OUTLINE_*: an automatic or a
 * semi-automatic segmentation, the user an observer of the report): a measurement
 * report to `report_path` and a segmentation to `segmentation_path` (either
 * may be null, not both). `measurements` as LesionHostMeasureOutline gives
 * them; their millimetres are written only when has_mm is 1 and `spacing`
 * (as LesionHostDicomSpacing chose it) has a source other than
 * LESION_HOST_SPACING_NONE; its reason goes into the report. What the
 * record has no room for, the width and depth (with `spacing`'s
 * millimetres) and the lexicon descriptors, the report takes from the
 * outline on the frame's pixels, as LesionHostDescribeOutline gives them
 * (version 6). `review` (as
 * LesionHostReviewOutline gives it; may be null) becomes the report's
 * evaluation of the outline; `identity` (may be null: every default) says
 * who made them. The two appear together or not at all, and neither may be
 * the other or the file `source` was read from (version 8).
 * LESION_HOST_E_INPUT when the source lacks what a result refers to it by,
 * the outline encloses nothing or leaves the image, an identity value is
 * one DICOM cannot hold, or a file cannot be written: `error` (`error_size`
 * bytes) then holds the reason, one line, cut to fit. Version 7 (version 6
 * had no identity, version 4 no outline source; version 2 took the
 * source's path and frame).
 */
LESION_HOST_API int32_t LesionHostWriteDicomResults(const LesionHostDicomFrame* source,
                                                    const ContourPoint* points, int32_t count,
                                                    int32_t outline_source,
                                                    const LesionHostMeasurements* measurements,
                                                    const LesionHostSpacingChoice* spacing,
                                                    const LesionHostReview* review,
                                                    const LesionHostDicomIdentity* identity,
                                                    const char* report_path, const char* segmentation_path,
                                                    char* error, int32_t error_size);

#ifdef __cplusplus
}
#endif

#endif /* LESION_CONTOUR_HOST_H */

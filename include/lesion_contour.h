/*
 * lesion_contour.h - outline a breast lesion in an 8-bit ultrasound image.
 *
 * One function, ContourDetectKRV, with C linkage. The library keeps no state,
 * its own code reads and writes no files and prints nothing, and it may be
 * called from several threads at once (each call with its own output
 * buffer). Built on Debian's OpenCV, OpenCV's OPENCV_* environment variables
 * act inside it (docs/robustness.md); the Windows DLL and the self-contained
 * Linux build read none.
 *
 * Image layout
 *   `pixels` points to `height` rows of `width` pixels, row after row with no
 *   padding (row stride = width * channels bytes). Each pixel is `channels`
 *   unsigned bytes: 1 (grey), 3 (blue, green, red) or 4 (blue, green, red and
 *   an ignored fourth byte). The pixels are only read.
 *
 * Rectangle
 *   `roi` is the rectangle around the lesion, in pixels of the image. It must
 *   lie wholly inside the image and have a positive width and height.
 *   A rectangle 60 to 139 columns wide is segmented at its own size; any other
 *   is scaled to 102 columns, its height in proportion. A rectangle whose
 *   working image exceeds 262,144 pixels is refused with 0 at once, before
 *   any image work, which bounds a call's working memory to about 25 MB.
 *
 * Output buffer and its capacity
 *   The function takes no capacity argument. The host supplies room for at
 *   least roi->width * roi->height ContourPoint records; the library never
 *   writes more than that (a longer outline fails the call). It writes exactly
 *   as many records as it returns, in one block from the first record, and
 *   nothing beyond them.
 *
 * Result
 *   The number of outline points written (1 or more), in coordinates of the
 *   whole image, each inside the rectangle. 0 means the call was rejected or
 *   failed: null pointers, a channel count other than 1, 3 or 4, a rectangle
 *   that is empty or not inside the image, a working image too large (see
 *   above) or too small, a rectangle that cannot be segmented (for example
 *   one of a single grey level), or any internal failure. On 0 nothing is
 *   written to `contour`.
 *
 *   When the segmentation finds no region at all, the result is 1 and the one
 *   point is the rectangle's top-left corner (roi->x, roi->y).
 *
 *   A success does not prove that a lesion was found: a rectangle without
 *   lesion contrast that is not of one grey level still gives an outline
 *   (noise, stripes, a narrow black rectangle with one pixel of level 1),
 *   often a centred ellipse of the usual lesion size.
 *
 * Floating-point environment
 *   The calling thread's rounding mode, flush-to-zero and denormals-are-zero
 *   settings and exception masks do not matter: the call computes under the
 *   default environment (round to nearest) and gives the thread its own back,
 *   status flags included, before it returns.
 */
#ifndef LESION_CONTOUR_H
#define LESION_CONTOUR_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(LESION_CONTOUR_BUILDING)
#    define LESION_CONTOUR_API __declspec(dllexport)
#  elif defined(LESION_CONTOUR_STATIC)
#    define LESION_CONTOUR_API
#  else
#    define LESION_CONTOUR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(LESION_CONTOUR_BUILDING)
#  define LESION_CONTOUR_API __attribute__((visibility("default")))
#else
#  define LESION_CONTOUR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The rectangle around the lesion: first column, first row, columns, rows. */
typedef struct RoiRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} RoiRect;

/* One outline point in image coordinates: column, row. */
typedef struct ContourPoint {
    int32_t x;
    int32_t y;
} ContourPoint;

/*
 * Outlines the lesion inside `roi` and writes its boundary pixels to
 * `contour`. See the top of this header for the full contract.
 */
LESION_CONTOUR_API int32_t ContourDetectKRV(const uint8_t* pixels,
                                            int32_t channels,
                                            int32_t width,
                                            int32_t height,
                                            const RoiRect* roi,
                                            ContourPoint* contour);

#ifdef __cplusplus
}
#endif

#endif /* LESION_CONTOUR_H */

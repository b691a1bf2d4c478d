/* A host linked the MSVC way: against lesion_contour.lib, with an
 * MSVC-compatible linker and no C runtime at all. It outlines a dark disc and
 * exits with 0 when the call returns an outline inside the rectangle.
 *
 * Built by tools/windows/build-and-test.sh with clang in cl mode and lld-link
 * (when they are installed); ExitProcess comes from an import library made
 * from a one-line .def file. */
#include "lesion_contour.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define W 160
#define H 120

static uint8_t pixels[W * H];
static ContourPoint outline[100 * 80];

void __cdecl mainCRTStartup(void) {
    unsigned state = 12345u;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int dx = x - 80, dy = y - 60;
            state = state * 1103515245u + 12345u;
            pixels[y * W + x] = (uint8_t)((dx * dx + dy * dy < 20 * 20 ? 30 : 170) + (state >> 16) % 40);
        }
    }
    const RoiRect roi = {30, 20, 100, 80};
    const int32_t n = ContourDetectKRV(pixels, 1, W, H, &roi, outline);
    unsigned code = n > 0 ? 0u : 1u;
    for (int32_t i = 0; i < n; ++i) {
        if (outline[i].x < roi.x || outline[i].x >= roi.x + roi.width || outline[i].y < roi.y ||
            outline[i].y >= roi.y + roi.height)
            code = 2u;
    }
    ExitProcess(code);
}

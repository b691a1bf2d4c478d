/* A host written in C: includes the public header as C, calls the function
 * on a small image with a dark disc and checks the contract. */
#include <lesion_contour.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define W 160
#define H 120

int main(void) {
    static uint8_t pixels[W * H];
    int x, y;
    /* A fixed seed gives the same noise on every run; the unsigned arithmetic below wraps by
       definition. */
    unsigned state = 12345u;
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            int dx = x - 80, dy = y - 60;
            state = state * 1103515245u + 12345u;
            /* Noise adds 0..39, so the disc spans 30..69 and the background 170..209: the two
               never overlap and the sum fits a byte. */
            pixels[y * W + x] = (uint8_t)((dx * dx + dy * dy < 20 * 20 ? 30 : 170) +
                                          (state >> 16) % 40);
        }
    }

    /* Covers x 40..119 and y 25..94, which holds the whole disc (x 61..99, y 41..79) with
       background on every side. */
    RoiRect roi = {40, 25, 80, 70};
    /* One record per rectangle pixel, here 80 * 70 = 5600. */
    size_t capacity = (size_t)roi.width * (size_t)roi.height;
    ContourPoint* out = malloc(capacity * sizeof *out);
    if (out == NULL) return 2;

    int32_t n = ContourDetectKRV(pixels, 1, W, H, &roi, out);
    if (n < 1 || (size_t)n > capacity) {
        fprintf(stderr, "unexpected result %d\n", (int)n);
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        /* Points come back in image coordinates, so the rectangle's offset is part of both bounds. */
        if (out[i].x < roi.x || out[i].x >= roi.x + roi.width || out[i].y < roi.y ||
            out[i].y >= roi.y + roi.height) {
            fprintf(stderr, "point %d outside the rectangle\n", (int)i);
            return 1;
        }
    }
    if (ContourDetectKRV(NULL, 1, W, H, &roi, out) != 0) return 1;
    if (ContourDetectKRV(pixels, 2, W, H, &roi, out) != 0) return 1;
    free(out);
    return 0;
}

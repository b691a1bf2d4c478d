/* A host in C that makes three calls (a synthetic lesion, which succeeds; a
 * rectangle so flat that OpenCV's resize raises inside the library; a
 * uniform rectangle, which fails) and writes each result and a hash of its
 * points to the file named by its argument. It prints nothing itself, so
 * that every byte on its standard output and error comes from the library;
 * it links no OpenCV of its own, so that every effect of an OPENCV_*
 * variable is the library's. */
#include <lesion_contour.h>

#include <stdio.h>
#include <stdlib.h>

#define W 1000
#define H 200

static uint64_t HashPoints(const ContourPoint* p, int32_t n) {
    uint64_t h = 1469598103934665603ull; /* FNV-1a */
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v[2] = {p[i].x, p[i].y};
        const unsigned char* b = (const unsigned char*)v;
        for (size_t k = 0; k < sizeof v; ++k) h = (h ^ b[k]) * 1099511628211ull;
    }
    return h;
}

int main(int argc, char** argv) {
    static uint8_t pixels[W * H];
    static ContourPoint out[W * H];
    const RoiRect rois[3] = {{40, 30, 120, 100}, {0, 0, 1000, 2}, {600, 50, 100, 100}};
    unsigned state = 12345u;
    FILE* f;
    int i, x, y;
    if (argc != 2) return 2;
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            const int dx = x - 100, dy = y - 80;
            state = state * 1103515245u + 12345u;
            if (x >= 600) {
                pixels[y * W + x] = 90; /* one grey level: nothing to evolve */
            } else {
                pixels[y * W + x] = (uint8_t)((dx * dx * 4 + dy * dy * 9 < 30 * 30 * 4 ? 40 : 150) +
                                              (state >> 16) % 50);
            }
        }
    }
    f = fopen(argv[1], "w");
    if (f == NULL) return 3;
    for (i = 0; i < 3; ++i) {
        const int32_t n = ContourDetectKRV(pixels, 1, W, H, &rois[i], out);
        fprintf(f, "%d %016llx\n", (int)n, (unsigned long long)HashPoints(out, n > 0 ? n : 0));
    }
    return fclose(f) == 0 ? 0 : 4;
}

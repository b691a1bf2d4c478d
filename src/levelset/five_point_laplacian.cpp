#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// BORDER_REFLECT_101 index: -1 reads 1, n reads n - 2; a single row or
// column reads itself.
int Reflect101(int k, int n) {
    if (n == 1) return 0;
    if (k < 0) return -k;
    if (k >= n) return 2 * n - 2 - k;
    return k;
}

// The aperture's sum at one pixel, in the order cv::filter2D takes the
// kernel's non-zero entries (row by row) and starting from its delta 0:
// up, left, -4 * centre, right, down. Every product is exact.
inline double ApertureSum(double up, double left, double centre, double right, double down) {
    double sum = up + 0.0;
    sum += left;
    sum += -4.0 * centre;
    sum += right;
    sum += down;
    return sum;
}

}  // namespace

// One row of the 3 x 3 aperture with -4 at the centre and 1 at the four
// direct neighbours, from the row and the rows above and below it (as the
// border rule picks them), mirrored about the edge pixel at the row's ends
// (BORDER_REFLECT_101) and summed in the order OpenCV sums it, so the bits
// agree with cv::Laplacian.
void FivePointLaplacianRow(const double* up, const double* row, const double* down, int cols,
                           double* out) {
    const int C = cols;
    out[0] = ApertureSum(up[0], row[Reflect101(-1, C)], row[0], row[Reflect101(1, C)], down[0]);
    for (int j = 1; j < C - 1; ++j)
        out[j] = ApertureSum(up[j], row[j - 1], row[j], row[j + 1], down[j]);
    if (C > 1) {
        const int last = C - 1;
        out[last] =
            ApertureSum(up[last], row[last - 1], row[last], row[Reflect101(C, C)], down[last]);
    }
}

}  // namespace lesion

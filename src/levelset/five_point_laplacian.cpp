#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

// One row of the 3 x 3 aperture with -4 at the centre and 1 at the four
// direct neighbours, summed in the order OpenCV sums it, so the bits agree
// with cv::Laplacian (the rows' laplacian).
void FivePointLaplacianRow(const double* up, const double* row, const double* down, int cols,
                           double* out, SimdPath path) {
    rows::RowsFor(path).laplacian(up, row, down, cols, out);
}

}  // namespace lesion

#include "levelset/elementwise_rows.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

namespace {

// The rows differenced across for row i of R rows, and the factor.
struct RowPair {
    int above, below;
    double scale;
};
RowPair RowsAround(int i, int R) {
    if (i == 0) return {0, 1, rows::kOneSided};
    if (i == R - 1) return {R - 2, R - 1, rows::kOneSided};
    return {i - 1, i + 1, rows::kCentral};
}

}  // namespace

// Divergence of the unit normal, d/dx (phi_x / |grad phi|) + d/dy (phi_y / |grad phi|),
// every derivative by the same rule along the rows (the rows' normal and
// curvature). Where the gradient vanishes the normal is 0, so flat regions
// have curvature 0, not NaN. The normal is made row by row just ahead of the
// rows of curvature that need it; `normalRows` holds it for three rows
// (6 x cols). Needs CV_64FC1 and at least 2 x 2.
void Curvature(const cv::Mat& phi, cv::Mat& curvature, cv::Mat& normalRows, SimdPath path) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2 && phi.rows >= 2 && phi.cols >= 2);
    const int R = phi.rows, C = phi.cols;
    curvature.create(phi.size(), CV_64FC1);
    normalRows.create(6, C, CV_64FC1);
    const rows::ElementwiseRows& lanes = rows::RowsFor(path);
    // Row r of the normal lives in ring slot r % 3: nx in row slot, ny in row 3 + slot.
    const auto nxRow = [&](int r) { return normalRows.ptr<double>(r % 3); };
    const auto nyRow = [&](int r) { return normalRows.ptr<double>(3 + r % 3); };

    int normalRowsMade = 0;
    for (int i = 0; i < R; ++i) {
        const RowPair y = RowsAround(i, R);
        for (; normalRowsMade <= y.below; ++normalRowsMade) {
            const RowPair n = RowsAround(normalRowsMade, R);
            lanes.normal(phi.ptr<double>(normalRowsMade), phi.ptr<double>(n.above),
                         phi.ptr<double>(n.below), n.scale, C, nxRow(normalRowsMade),
                         nyRow(normalRowsMade));
        }
        lanes.curvature(nxRow(i), nyRow(y.above), nyRow(y.below), y.scale, C,
                        curvature.ptr<double>(i));
    }
}

}  // namespace lesion

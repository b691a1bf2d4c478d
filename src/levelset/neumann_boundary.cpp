#include "levelset/levelset.hpp"

namespace lesion {

// Mirror boundary condition in place: every border pixel takes the value two
// steps inward along its normal, corners two steps inward along both axes.
// Interior pixels are not touched. Needs CV_64FC1 and at least 3 x 3; returns
// a header on the same pixels.
cv::Mat ApplyNeumannBoundary(cv::Mat& phi) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2 && phi.rows >= 3 &&
              phi.cols >= 3);
    const int R = phi.rows, C = phi.cols;
    auto at = [&phi](int i, int j) -> double& { return phi.ptr<double>(i)[j]; };

    at(0, 0) = at(2, 2);
    at(R - 1, 0) = at(R - 3, 2);
    at(0, C - 1) = at(2, C - 3);
    at(R - 1, C - 1) = at(R - 3, C - 3);

    for (int j = 1; j <= C - 2; ++j) {
        at(0, j) = at(2, j);
        at(R - 1, j) = at(R - 3, j);
    }
    for (int i = 1; i <= R - 2; ++i) {
        at(i, 0) = at(i, 2);
        at(i, C - 1) = at(i, C - 3);
    }
    return phi;
}

}  // namespace lesion

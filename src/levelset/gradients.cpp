#include "levelset/levelset.hpp"

namespace lesion {

// Derivative along x (across the columns): central difference inside,
// forward difference in column 0, backward difference in the last column.
// Needs CV_64FC1 and at least 2 columns.
cv::Mat GradientX(const cv::Mat& image) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2 && image.cols >= 2);
    const int C = image.cols;
    cv::Mat result(image.size(), CV_64FC1);
    for (int i = 0; i < image.rows; ++i) {
        const double* f = image.ptr<double>(i);
        double* g = result.ptr<double>(i);
        for (int j = 0; j < C; ++j) {
            if (j == 0)
                g[j] = f[1] - f[0];
            else if (j == C - 1)
                g[j] = f[C - 1] - f[C - 2];
            else
                g[j] = (f[j + 1] - f[j - 1]) * 0.5;
        }
    }
    return result;
}

// Derivative along y (down the rows), the same rule as GradientX. Needs
// CV_64FC1 and at least 2 rows.
cv::Mat GradientY(const cv::Mat& image) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2 && image.rows >= 2);
    const int R = image.rows;
    cv::Mat result(image.size(), CV_64FC1);
    for (int i = 0; i < R; ++i) {
        double* g = result.ptr<double>(i);
        if (i == 0) {
            const double* below = image.ptr<double>(1);
            const double* here = image.ptr<double>(0);
            for (int j = 0; j < image.cols; ++j) g[j] = below[j] - here[j];
        } else if (i == R - 1) {
            const double* here = image.ptr<double>(R - 1);
            const double* above = image.ptr<double>(R - 2);
            for (int j = 0; j < image.cols; ++j) g[j] = here[j] - above[j];
        } else {
            const double* below = image.ptr<double>(i + 1);
            const double* above = image.ptr<double>(i - 1);
            for (int j = 0; j < image.cols; ++j) g[j] = (below[j] - above[j]) * 0.5;
        }
    }
    return result;
}

}  // namespace lesion

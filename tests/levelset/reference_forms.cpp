/*
 * Gives the level-set tests two kinds of helper. MyDivide, the gradients and SmoothedDirac compute
 * their values in plain loops without calling the library, while FivePointLaplacian only picks the
 * neighbour rows and leaves the arithmetic to the library's row function. The wrappers from
 * Curvature to RsfUpdate call their lesion:: namesakes with local scratch storage, so no buffer
 * carries over from one call to the next; what persists is held by the caller, notably phi and the
 * fixed terms.
 */
#include "levelset/reference_forms.hpp"

namespace lesion::reference {

cv::Mat MyDivide(const cv::Mat& a, const cv::Mat& b) {
    CV_Assert(a.type() == CV_64FC1 && b.type() == CV_64FC1 && a.dims == 2 && a.size() == b.size());

    // Elements the loop skips keep this 0. A -0.0 compares equal to 0 and is skipped too, while
    // NaN compares unequal to 0 and so passes its own test.
    cv::Mat result = cv::Mat::zeros(a.size(), a.type());
    for (int i = 0; i < a.rows; ++i) {
        const double* numerator = a.ptr<double>(i);
        const double* denominator = b.ptr<double>(i);
        double* quotient = result.ptr<double>(i);
        for (int j = 0; j < a.cols; ++j)
            if (numerator[j] != 0.0 && denominator[j] != 0.0)
                quotient[j] = numerator[j] / denominator[j];
    }
    return result;
}

cv::Mat GradientX(const cv::Mat& image) {
    // The one-sided differences at the ends need two columns. A row 1, 4, 9 gives 3, 4, 5.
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

cv::Mat GradientY(const cv::Mat& image) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2 && image.rows >= 2);
    // Transposing turns columns into rows, so GradientX's end rules serve for y as well; the
    // second transpose restores the layout.
    return GradientX(image.t()).t();
}

cv::Mat SmoothedDirac(const cv::Mat& phi, double epsilon) {
    CV_Assert(phi.type() == CV_64FC1 && phi.dims == 2);
    // The peak, at phi = 0, is 1 / (3.14159265 * epsilon). An epsilon of 0 would make that element
    // 0 / 0.
    const double scale = epsilon / 3.14159265;
    const double epsilonSquared = epsilon * epsilon;
    cv::Mat dirac(phi.size(), CV_64FC1);
    for (int i = 0; i < phi.rows; ++i)
        for (int j = 0; j < phi.cols; ++j) {
            const double p = phi.at<double>(i, j);
            const double square = p * p;
            dirac.at<double>(i, j) = scale / (square + epsilonSquared);
        }
    return dirac;
}

cv::Mat FivePointLaplacian(const cv::Mat& image, SimdPath path) {
    CV_Assert(image.type() == CV_64FC1 && image.dims == 2 && !image.empty());
    // With 5 rows, row -1 maps to 1 and row 5 to 3. A single row is its own neighbour on both
    // sides, since the general rule would give rows 1 and -1, both outside the image.
    const int R = image.rows;
    // BORDER_REFLECT_101 for the rows; the row function mirrors the columns.
    const auto reflect = [R](int i) { return R == 1 ? 0 : (i < 0 ? -i : (i >= R ? 2 * R - 2 - i : i)); };
    cv::Mat result(image.size(), CV_64FC1);
    for (int i = 0; i < R; ++i)
        FivePointLaplacianRow(image.ptr<double>(reflect(i - 1)), image.ptr<double>(i),
                              image.ptr<double>(reflect(i + 1)), image.cols, result.ptr<double>(i),
                              path);
    return result;
}

cv::Mat Curvature(const cv::Mat& phi, SimdPath path) {
    cv::Mat curvature, normalRows;
    lesion::Curvature(phi, curvature, normalRows, path);
    return curvature;
}

cv::Mat SmoothedHeaviside(const cv::Mat& phi, double epsilon, SimdPath path) {
    cv::Mat heaviside;
    lesion::SmoothedHeaviside(phi, epsilon, heaviside, path);
    return heaviside;
}

std::pair<cv::Mat, cv::Mat> LocalFits(RsfFixedTerms& fixed, const cv::Mat& heaviside) {
    cv::Mat f1, f2, scratch;
    lesion::LocalFits(fixed, heaviside, f1, f2, scratch);
    // The pair's matrices share the pixels by reference count, so the fits outlive these locals.
    return {f1, f2};
}

cv::Mat DataForce(RsfFixedTerms& fixed, const cv::Mat& f1, const cv::Mat& f2,
                  double lambda1, double lambda2) {
    cv::Mat force, scratch1, scratch2;
    lesion::DataForce(fixed, f1, f2, lambda1, lambda2, force, scratch1, scratch2);
    return force;
}

void RsfUpdate(cv::Mat& phi, RsfFixedTerms& fixed, const RsfParameters& parameters) {
    RsfWorkspace workspace;
    lesion::RsfUpdate(phi, fixed, parameters, workspace);
}

RsfParameters TestParameters(double lambda2) {
    RsfParameters parameters = ChooseRsfParameters(30.0f);
    parameters.lambda2 = lambda2;
    return parameters;
}

}  // namespace lesion::reference

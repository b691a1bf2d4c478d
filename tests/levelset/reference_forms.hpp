// Forms of the level-set operations for the tests only: plain reference
// versions of the rules the library inlines (element-wise division with a
// zero rule, the one-line derivatives, the smoothed Dirac function, the
// whole-image Laplacian), and forms of the step's operations that return new
// matrices instead of writing into a workspace.
#pragma once

#include <utility>

#include <opencv2/core.hpp>

#include "levelset/levelset.hpp"

namespace lesion::reference {

// a / b element-wise, 0 wherever either operand is 0 (-0.0 included), a NaN
// operand giving NaN. CV_64FC1 operands of one size.
cv::Mat MyDivide(const cv::Mat& a, const cv::Mat& b);

// Derivatives of a CV_64FC1 image along x (across the columns) and y (down
// the rows): the central difference inside, the forward difference at the
// first and the backward difference at the last position.
cv::Mat GradientX(const cv::Mat& image);
cv::Mat GradientY(const cv::Mat& image);

// (eps / pi) / (eps^2 + phi^2) with pi taken as 3.14159265, element-wise.
cv::Mat SmoothedDirac(const cv::Mat& phi, double epsilon);

// cv::Laplacian(image, ..., CV_64F, 1) of a CV_64FC1 image, row by row
// through FivePointLaplacianRow on `path`.
cv::Mat FivePointLaplacian(const cv::Mat& image, SimdPath path = BestSimdPath());

// The step's operations into new matrices.
cv::Mat Curvature(const cv::Mat& phi, SimdPath path = BestSimdPath());
cv::Mat SmoothedHeaviside(const cv::Mat& phi, double epsilon, SimdPath path = BestSimdPath());
std::pair<cv::Mat, cv::Mat> LocalFits(RsfFixedTerms& fixed, const cv::Mat& heaviside);
cv::Mat DataForce(RsfFixedTerms& fixed, const cv::Mat& f1, const cv::Mat& f2,
                  double lambda1, double lambda2);
// One step with a workspace of its own.
void RsfUpdate(cv::Mat& phi, RsfFixedTerms& fixed, const RsfParameters& parameters);

// The parameters of the evolution for a lesion of mean grey 30 (lambda2
// 1.4, window scale 5), with lambda2 replaced when given.
RsfParameters TestParameters(double lambda2 = 1.4);

}  // namespace lesion::reference

// The constants of the segmentation method, one line each. Every operation
// takes its constant from here; changing any of them changes outlines, so the
// recorded corpus outlines must be regenerated deliberately (see
// docs/architecture.md).
#pragma once

namespace lesion {

// Working size (WorkingSize): a rectangle whose width lies in the band is
// used as it is, any other is scaled to the working width.
constexpr int kWorkingBandMin = 60;   // narrowest width used unscaled
constexpr int kWorkingBandMax = 139;  // widest width used unscaled
constexpr int kWorkingWidth = 102;    // columns of every scaled working image

// The largest working image a call segments (2^18 pixels, about 25 MB of
// working matrices); the corpus's largest is 102 x 171.
constexpr long long kMaxWorkingPixels = 262144;

// The fewest rows (and columns) a working image may have: the level set's
// finite differences read two pixels in from every edge.
constexpr int kMinWorkingRows = 3;

// Aperture of the median filter of the working image.
constexpr int kMedianAperture = 3;

// Prior geometry (PriorGeometryForSize): spans are (side / divisor) + padding,
// the height shortened by the factor first, all in single precision.
constexpr float kPriorSpanDivisor = 1.6f;
constexpr float kPriorHeightFactor = 0.9f;
constexpr int kPriorSpanPadding = 7;

// Side of the elliptic closing of the Otsu mask (EstimateInitialMask).
constexpr int kInitialMaskClosing = 5;
// Side of the elliptic closing of the evolved region (AssembleResultMask).
constexpr int kResultMaskClosing = 3;

// Mask bytes above this level, after scaling back to the rectangle's size,
// are foreground (ScaleBackAndBinarise).
constexpr double kBinarisationLevel = 50.0;

// Euler steps of one evolution.
constexpr int kEvolutionSteps = 15;

// The evolution's parameter table (ChooseRsfParameters). The weights that
// are the same for every lesion:
constexpr double kRsfLambda1 = 1.0;   // positive side's fitting energy
constexpr double kRsfTimestep = 0.1;  // of the explicit Euler step
constexpr double kRsfEpsilon = 1.0;   // width of the smoothed Heaviside and Dirac
constexpr double kRsfNu = 170.0;      // length term
constexpr double kRsfMu = 1.0;        // distance regularisation
// The negative side's weight and the window scale, by the mean grey level m
// of the working image under the initial mask, compared in single precision
// with the two bounds in this order:
constexpr float kRsfBrightMean = 48.0f;  // m >= 48: bright
constexpr float kRsfDarkMean = 19.0f;    // m >= 19: middle; m < 19: dark
struct RsfTableRow {
    double lambda2;
    double sigma;
};
constexpr RsfTableRow kRsfBright{1.2, 5.0};
constexpr RsfTableRow kRsfMiddle{1.4, 5.0};
constexpr RsfTableRow kRsfDark{1.6, 7.0};
// m is NaN (no pixel of 255 under the mask; NaN fails every comparison).
// In the pipeline that means an empty initial mask: the evolution still runs
// with this row, then AssembleResultMask fails the call, so no outline ever
// comes from it.
constexpr RsfTableRow kRsfNoMean{1.0, 5.0};

}  // namespace lesion

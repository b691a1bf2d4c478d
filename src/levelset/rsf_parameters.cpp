#include "common/method_constants.hpp"
#include "levelset/levelset.hpp"

namespace lesion {

// The table's rows by the mean, compared with the bounds in their order. A
// NaN mean fails every comparison and takes the last row (see
// kRsfNoMean for when that happens).
RsfParameters ChooseRsfParameters(float meanGrey) {
    RsfTableRow row;
    if (meanGrey >= kRsfBrightMean)
        row = kRsfBright;
    else if (meanGrey >= kRsfDarkMean)
        row = kRsfMiddle;
    else if (meanGrey < kRsfDarkMean)
        row = kRsfDark;
    else
        row = kRsfNoMean;

    RsfParameters parameters{};
    parameters.lambda1 = kRsfLambda1;
    parameters.lambda2 = row.lambda2;
    parameters.timestep = kRsfTimestep;
    parameters.epsilon = kRsfEpsilon;
    parameters.nu = kRsfNu;
    parameters.mu = kRsfMu;
    parameters.sigma = row.sigma;
    parameters.steps = kEvolutionSteps;
    return parameters;
}

}  // namespace lesion

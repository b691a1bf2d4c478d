#include "levelset/levelset.hpp"

namespace lesion {

// A NaN mean (no pixel under the mask) fails every comparison and takes the
// last row.
RsfParameters ChooseRsfParameters(float meanGrey) {
    RsfParameters parameters{};
    parameters.lambda1 = 1.0;
    parameters.timestep = 0.1;
    parameters.epsilon = 1.0;
    parameters.nu = 170.0;
    parameters.mu = 1.0;
    parameters.steps = 15;
    if (meanGrey >= 48.0f) {
        parameters.lambda2 = 1.2;
        parameters.sigma = 5.0;
    } else if (meanGrey >= 19.0f) {
        parameters.lambda2 = 1.4;
        parameters.sigma = 5.0;
    } else if (meanGrey < 19.0f) {
        parameters.lambda2 = 1.6;
        parameters.sigma = 7.0;
    } else {
        parameters.lambda2 = 1.0;
        parameters.sigma = 5.0;
    }
    return parameters;
}

}  // namespace lesion

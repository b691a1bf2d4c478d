// Millimetres per pixel: what a calibration gives and what the measurements
// take.
#pragma once

namespace lesion::host {

// Millimetres per pixel along the columns (x) and the rows (y).
struct PixelSpacing {
    double x = 0.0;
    double y = 0.0;
};

}  // namespace lesion::host

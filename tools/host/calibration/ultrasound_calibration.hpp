// Millimetres per pixel from an ultrasound scanner's own calibration: the
// Sequence of Ultrasound Regions (0018,6011), one item per region of the
// screen (a B-mode image, a colour-flow box, a Doppler strip, ...), each with
// its bounds, what it shows and the physical size of one of its pixels.
//
// A region's spacing is used only where it certainly holds for the outline:
// the rectangle lies inside one region that is a 2-D tissue image measured in
// centimetres on both axes. Anything else leaves the measurements in pixels,
// with the reason, since a wrong millimetre is worse than none. Pixel Spacing
// (0028,0030) is never used: on ultrasound it is at best the spacing of one
// region, and mixing it with another region's gives lengths 10 x wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pixel_spacing.hpp"

namespace lesion::host {

// One item of the Sequence of Ultrasound Regions; a value the item lacks
// stays empty.
struct UltrasoundRegion {
    // Region Location Min X0, Min Y0, Max X1, Max Y1: pixel columns and rows,
    // both ends inclusive.
    std::optional<std::uint32_t> minX0, minY0, maxX1, maxY1;
    std::optional<int> spatialFormat;  // Region Spatial Format: 1 = 2-D
    std::optional<int> dataType;       // Region Data Type: 1 = tissue
    std::optional<int> unitsX, unitsY; // Physical Units X/Y Direction: 3 = cm
    std::optional<double> deltaX, deltaY;  // Physical Delta X/Y, in those units
};

// The plausible Physical Delta of a tissue region, in centimetres a pixel,
// both ends included: from 0.1 micrometre, two orders of magnitude finer
// than the finest ultrasound resolves (tens of micrometres at 50 MHz), to
// 1 cm, at which a 500-pixel image would span 5 m. A delta outside it is
// damage or a crafted file, not a scanner's calibration, and would give
// lengths of 0.000 mm or of infinity.
inline constexpr double kMinPhysicalDeltaCm = 1e-5;
inline constexpr double kMaxPhysicalDeltaCm = 1.0;

// The coded values the rules test (DICOM PS3.3 C.8.5.5.1).
inline constexpr int kRegionSpatialFormat2D = 1;
inline constexpr int kRegionDataTypeTissue = 1;
inline constexpr int kRegionUnitsCentimetre = 3;

// More regions than this are no scanner's calibration (a scanner writes a
// handful: the image, a colour box, a Doppler strip, bars): the rules see
// at most one more, and give no spacing.
inline constexpr std::size_t kMaxUltrasoundRegions = 64;

enum class SpacingSource { kUltrasoundRegion, kUser, kNone };

// Where the spacing of one outline comes from. `mm` is set exactly when the
// measurements may be given in millimetres; `reason` says why not (source
// None), or that the user's spacing overrode the file's (source User).
struct PixelSpacingChoice {
    SpacingSource source = SpacingSource::kNone;
    std::optional<PixelSpacing> mm;
    std::optional<std::string> reason;
};

// "ultrasound_region", "user", "none": the names the outline document uses.
const char* SpacingSourceName(SpacingSource source);

// The spacing of an outline found inside `rectangle` (pixel coordinates of
// the image as read), by these rules in order:
//   - a spacing the user gave (`user`) wins, and says whether it overrides
//     a calibration the file would have given;
//   - `regions` empty (a format that states no calibration, or no regions
//     in the file), or more than kMaxUltrasoundRegions of them: none;
//   - the rectangle must lie inside a region, bounds inclusive; when it is
//     inside none, it crosses regions or leaves its region;
//   - of the regions that hold it, those that are 2-D tissue in centimetres
//     on both axes with deltas whose magnitudes lie in the plausible range
//     count (a negative delta only gives the axis's direction); none
//     counting gives the fault of the one that came closest (the first of
//     them in file order), naming it; several counting must agree;
//   - millimetres are 10 x the deltas' magnitudes, x and y each its own.
// `formatIsCalibrated` (whether the image's format can state a calibration
// at all) only chooses between the reasons "the image format holds no
// calibration" and "no ultrasound regions in the file".
PixelSpacingChoice ChoosePixelSpacing(const std::vector<UltrasoundRegion>& regions,
                                      const cv::Rect& rectangle, bool formatIsCalibrated,
                                      const std::optional<PixelSpacing>& user = std::nullopt);

}  // namespace lesion::host

/*
 * Works out the millimetres per pixel for a rectangle on an image from the file's ultrasound
 * regions, or a one-line reason why there are none. ChoosePixelSpacing asks FromRegions first,
 * which narrows the regions in steps: those with usable bounds, those holding the whole rectangle,
 * then those in which FaultOf finds no fault. A spacing from the user wins over the file's answer,
 * which then only decides the wording of the reason. The only static data are constant tables of
 * words, so no call depends on an earlier one.
 */
#include "ultrasound_calibration.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace lesion::host {

namespace {

// Names of the coded values, for the reasons (DICOM PS3.3 C.8.5.5.1.1-3).
std::string SpatialFormatName(int code) {
    // FaultOf asks only about codes other than kRegionSpatialFormat2D, so 2-D has no name here. An
    // unlisted code keeps its number in the reason.
    switch (code) {
    case 0: return "no spatial format";
    case 2: return "M-mode";
    case 3: return "spectral";
    case 4: return "a waveform";
    case 5: return "graphics";
    default: return "spatial format " + std::to_string(code);
    }
}

std::string DataTypeName(int code) {
    // The names carry their article where they need one, because FaultOf puts them straight after
    // "holds".
    switch (code) {
    case 2: return "colour flow";
    case 3: return "PW spectral Doppler";
    case 4: return "CW spectral Doppler";
    case 5: return "a Doppler mean trace";
    case 6: return "a Doppler mode trace";
    case 7: return "a Doppler max trace";
    case 8: return "a volume trace";
    case 10: return "an ECG trace";
    case 11: return "a pulse trace";
    case 13: return "a grey bar";
    case 14: return "a colour bar";
    default: return "data type " + std::to_string(code);
    }
}

std::string UnitsName(int code) {
    // The code is the index, so the order of the entries matters: 3 gives "cm", while 13 or a
    // negative code falls through to "code 13" and the like.
    static const char* const names[] = {"none",  "percent", "dB",    "cm",     "seconds",
                                        "hertz", "dB/s",    "cm/s",  "cm2",    "cm2/s",
                                        "cm3",   "cm3/s",   "degrees"};
    if (code >= 0 && code < static_cast<int>(sizeof names / sizeof names[0])) return names[code];
    return "code " + std::to_string(code);
}

std::string CountWord(std::size_t n) {
    static const char* const words[] = {"no", "one", "two", "three", "four", "five"};
    return n < 6 ? words[n] : std::to_string(n);
}

// Must hold before Contains or Intersects is called, since both dereference the four bounds
// unchecked. Equal minimum and maximum pass: with inclusive bounds that is a region one pixel wide
// or high.
bool HasBounds(const UltrasoundRegion& r) {
    return r.minX0 && r.minY0 && r.maxX1 && r.maxY1 && *r.minX0 <= *r.maxX1 &&
           *r.minY0 <= *r.maxY1;
}

// The rectangle's pixels run from x to x + width - 1, the region's from
// Min X0 to Max X1: both inclusive. 64-bit, so that no bound overflows.
bool Contains(const UltrasoundRegion& r, const cv::Rect& rect) {
    const std::int64_t x0 = rect.x, y0 = rect.y;
    // For example, x 10 with width 5 ends at 14, so a region whose Max X1 is 14 holds it and one
    // ending at 13 does not.
    const std::int64_t x1 = x0 + rect.width - 1, y1 = y0 + rect.height - 1;
    return *r.minX0 <= x0 && *r.minY0 <= y0 && x1 <= std::int64_t{*r.maxX1} &&
           y1 <= std::int64_t{*r.maxY1};
}

// Sharing a single edge pixel is enough, as both ranges are inclusive.
bool Intersects(const UltrasoundRegion& r, const cv::Rect& rect) {
    const std::int64_t x0 = rect.x, y0 = rect.y;
    const std::int64_t x1 = x0 + rect.width - 1, y1 = y0 + rect.height - 1;
    return std::int64_t{*r.minX0} <= x1 && x0 <= std::int64_t{*r.maxX1} &&
           std::int64_t{*r.minY0} <= y1 && y0 <= std::int64_t{*r.maxY1};
}

// Why region `index` (from 0, in file order) does not give millimetres of
// tissue, and how far through the rules it came (the further, the more it
// is the region the rectangle was drawn on); nothing when it gives them.
struct RegionFault {
    // 0 spatial format, 1 data type, 2 units, 3 deltas.
    int stage;
    std::string reason;
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The checks run in the order of the stages and the first failure is returned. Each optional is
// tested before it is read, and a result of nullopt guarantees that both deltas are present, which
// FromRegions relies on.
std::optional<RegionFault> FaultOf(const UltrasoundRegion& r, std::size_t index) {
    const std::string name = "ultrasound region " + std::to_string(index + 1);
    if (!r.spatialFormat) return RegionFault{0, name + " has no spatial format"};
    if (*r.spatialFormat != kRegionSpatialFormat2D)
        return RegionFault{0, name + " is " + SpatialFormatName(*r.spatialFormat) + ", not 2-D"};
    if (!r.dataType) return RegionFault{1, name + " has no data type"};
    if (*r.dataType != kRegionDataTypeTissue)
        return RegionFault{1, name + " holds " + DataTypeName(*r.dataType) + ", not tissue"};
    if (!r.unitsX || !r.unitsY) return RegionFault{2, name + " has no physical units"};
    if (*r.unitsX != kRegionUnitsCentimetre || *r.unitsY != kRegionUnitsCentimetre)
        return RegionFault{2, name + "'s units are not centimetres (x: " + UnitsName(*r.unitsX) +
                                  ", y: " + UnitsName(*r.unitsY) + ")"};
    if (!r.deltaX || !r.deltaY) return RegionFault{3, name + " has no physical deltas"};
    // Compares magnitudes, as a delta may be negative. A NaN fails both comparisons and so is
    // refused.
    const auto plausible = [](double delta) {
        return std::fabs(delta) >= kMinPhysicalDeltaCm && std::fabs(delta) <= kMaxPhysicalDeltaCm;
    };
    if (!plausible(*r.deltaX) || !plausible(*r.deltaY))
        return RegionFault{3, name + "'s physical deltas (" + Number(*r.deltaX) + " x " + Number(*r.deltaY) +
                                  " cm a pixel) lie outside the plausible " + Number(kMinPhysicalDeltaCm) +
                                  " to " + Number(kMaxPhysicalDeltaCm) + " cm"};
    return std::nullopt;
}

PixelSpacingChoice NoSpacing(std::string reason) {
    return {SpacingSource::kNone, std::nullopt, std::move(reason)};
}

PixelSpacingChoice FromRegions(const std::vector<UltrasoundRegion>& regions,
                               const cv::Rect& rect, bool formatIsCalibrated) {
    if (!formatIsCalibrated) return NoSpacing("the image format holds no calibration");
    if (regions.empty()) return NoSpacing("no ultrasound regions in the file");
    // Tested before the loops, so it also bounds their work.
    if (regions.size() > kMaxUltrasoundRegions)
        return NoSpacing("the file holds more than " + std::to_string(kMaxUltrasoundRegions) + " ultrasound regions");

    std::vector<std::size_t> bounded, holding;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (HasBounds(regions[i])) bounded.push_back(i);
    if (bounded.empty()) return NoSpacing("the file's ultrasound regions have no bounds");
    // Counts regions the rectangle at least partly covers; it only serves to word the refusal when
    // no region holds the whole rectangle.
    std::size_t touching = 0;
    for (const std::size_t i : bounded) {
        if (Contains(regions[i], rect)) holding.push_back(i);
        if (Intersects(regions[i], rect)) ++touching;
    }
    if (holding.empty()) {
        if (touching >= 2) return NoSpacing("the rectangle crosses " + CountWord(touching) + " regions");
        if (touching == 1) return NoSpacing("the rectangle extends beyond its region");
        return NoSpacing("the rectangle lies outside every region");
    }

    std::optional<RegionFault> closest;
    std::optional<PixelSpacing> mm;
    for (const std::size_t i : holding) {
        const UltrasoundRegion& r = regions[i];
        if (std::optional<RegionFault> fault = FaultOf(r, i)) {
            // Strictly greater, so the earlier region in the file wins a tie. If region 1 is
            // M-mode (stage 0) and region 2 is 2-D tissue without units (stage 2), the reason
            // names region 2.
            if (!closest || fault->stage > closest->stage) closest = std::move(fault);
            // A faulty region does not veto the others: one sound region among those holding the
            // rectangle is enough.
            continue;
        }
        // A negative delta only says that the axis runs the other way.
        const PixelSpacing here{10.0 * std::fabs(*r.deltaX), 10.0 * std::fabs(*r.deltaY)};
        // Centimetres became millimetres above, so a delta of -0.005 gives 0.05. Sound regions
        // that overlap must agree exactly on both axes, otherwise the answer would depend on their
        // order in the file.
        if (mm && (mm->x != here.x || mm->y != here.y))
            return NoSpacing("the rectangle lies in overlapping regions of different spacings");
        mm = here;
    }
    // `holding` is not empty here, so without a spacing every region in it had a fault and
    // `closest` is set.
    if (!mm) return NoSpacing(closest->reason);
    return {SpacingSource::kUltrasoundRegion, mm, std::nullopt};
}

}  // namespace

const char* SpacingSourceName(SpacingSource source) {
    switch (source) {
    case SpacingSource::kUltrasoundRegion: return "ultrasound_region";
    case SpacingSource::kUser: return "user";
    case SpacingSource::kNone: break;
    }
    return "none";
}

PixelSpacingChoice ChoosePixelSpacing(const std::vector<UltrasoundRegion>& regions,
                                      const cv::Rect& rectangle, bool formatIsCalibrated,
                                      const std::optional<PixelSpacing>& user) {
    // Evaluated even when the user gives a spacing, because the reason below tells whether a
    // calibration from the file was replaced.
    PixelSpacingChoice fromFile = FromRegions(regions, rectangle, formatIsCalibrated);
    if (!user) return fromFile;
    return {SpacingSource::kUser, user,
            fromFile.mm ? "given by the user, in place of the file's region calibration"
                        : "given by the user"};
}

}  // namespace lesion::host

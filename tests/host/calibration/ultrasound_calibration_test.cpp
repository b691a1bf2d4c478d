// The spacing of an outline from the Sequence of Ultrasound Regions: files
// written by DCMTK's dcmodify and pydicom, then the rules' edges on regions
// built here.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/dicom/dicom_cases.hpp"
#include "dicom_image.hpp"
#include "ultrasound_calibration.hpp"

namespace lesion::host {
namespace {

using test::DicomCase;
using test::kExampleRoi;

// Checks how ChoosePixelSpacing picks the millimetres per pixel of a rectangle on an ultrasound
// image, or the reason it gives none. One table reads frames from DICOM files and passes on the
// regions found there; a second builds region lists in memory, so each rule can be tried at its
// edge without a file; a last test adds a spacing given by the user. Both tables compare the
// reason word for word, so a message reworded in the code under test needs its rows changed here
// too.
struct SpacingCase {
    const char* file;
    // Passed to ReadDicomFile as it stands. The rows start at 1, not 0, and a multi-frame file can
    // give a different answer for each frame.
    int frame;
    cv::Rect roi;
    SpacingSource source;
    // Millimetres, while the regions' deltas are in centimetres: a delta of 0.01 cm is expected
    // here as 0.1. It is empty in the rows whose source is kNone.
    std::optional<PixelSpacing> mm;
    const char* reason;  // nullptr: no reason
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SpacingCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SpacingCase& c, std::ostream* os) {
    *os << c.file << " frame " << c.frame << " rect " << c.roi;
}

class FileSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(FileSpacing, FollowsTheRegionThatHoldsTheRectangle) {
    const SpacingCase& c = GetParam();
    const DicomFrame frame = ReadDicomFile(DicomCase(c.file), {c.frame});
    // The last argument says that the image is DICOM. With false and no regions the reason would
    // be that the image format holds no calibration, as UserSpacing shows.
    const PixelSpacingChoice got = ChoosePixelSpacing(frame.info.regions, c.roi, true);
    // Comparing names makes a failure print a word instead of an enum's number. One side is made a
    // std::string because EXPECT_EQ on two char pointers would compare addresses, not text.
    EXPECT_EQ(SpacingSourceName(got.source), std::string(SpacingSourceName(c.source)));
    // An ASSERT, since the lines below dereference got.mm, which is undefined when it is empty.
    ASSERT_EQ(got.mm.has_value(), c.mm.has_value());
    if (c.mm) {
        // Equal within a few units in the last place, because turning centimetres into millimetres
        // in floating point need not land exactly on 0.1.
        EXPECT_DOUBLE_EQ(got.mm->x, c.mm->x);
        EXPECT_DOUBLE_EQ(got.mm->y, c.mm->y);
    }
    // The same placeholder stands for "no reason" on both sides, so a missing reason and an
    // unexpected one both fail, and a null pointer is never read as text.
    EXPECT_EQ(got.reason.value_or("(none)"), c.reason ? c.reason : "(none)");
}

constexpr SpacingSource kRegion = SpacingSource::kUltrasoundRegion;
constexpr SpacingSource kNone = SpacingSource::kNone;
// cv::Rect takes x, y, width and height, so this covers columns 20 to 235 and rows 139 to 262.
const cv::Rect kLeftHalf{20, 139, 216, 124};
// Covers rows 320 to 443. The row below that uses y = 250 with the same size covers rows 250 to
// 373, reaching into this strip from above, and so crosses two regions.
const cv::Rect kDopplerStrip{153, 320, 216, 124};

// Several files appear more than once because the answer depends on the rectangle and the frame as
// well: cine_3frames.dcm gives 0.1 x 0.1 on frame 1 and 0.2 x 0.25 on frame 2. With no name
// generator the tests are numbered by position, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(
    Files, FileSpacing,
    ::testing::Values(
        SpacingCase{"rgb_explicit_le.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"rgb_jpeg_baseline.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"cal_no_regions.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "no ultrasound regions in the file"},
        // Pixel Spacing 0.1\0.1 alone is not a calibration of ultrasound.
        SpacingCase{"grey_mono2.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "no ultrasound regions in the file"},
        SpacingCase{"cal_two_regions.dcm", 1, kLeftHalf, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"cal_two_regions.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "the rectangle crosses two regions"},
        SpacingCase{"cal_doppler.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"cal_doppler.dcm", 1, kDopplerStrip, kNone, std::nullopt,
                    "ultrasound region 2 is spectral, not 2-D"},
        SpacingCase{"cal_doppler.dcm", 1, {153, 250, 216, 124}, kNone, std::nullopt,
                    "the rectangle crosses two regions"},
        SpacingCase{"cal_colour_flow.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"cal_units.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's units are not centimetres (x: seconds, y: cm)"},
        // Unequal deltas give both axes; the file's Pixel Spacing 0.5\0.5 is not mixed in.
        SpacingCase{"cal_unequal.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.15}, nullptr},
        SpacingCase{"cine_3frames.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.1, 0.1}, nullptr},
        SpacingCase{"cine_3frames.dcm", 2, kExampleRoi, kRegion, PixelSpacing{0.2, 0.25}, nullptr},
        SpacingCase{"cine_3frames_rle.dcm", 3, kExampleRoi, kNone, std::nullopt,
                    "no ultrasound regions in the file"},
        SpacingCase{"explvr_bigend.dcm", 1, {10, 8, 60, 44}, kNone, std::nullopt,
                    "no ultrasound regions in the file"},
        // A graphics region over the image, then the tissue region, whose
        // negative Physical Delta X runs its axis right to left.
        SpacingCase{"delta_negative.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.075, 0.075}, nullptr},
        // 0.5 mm regions in the per-frame item's Derivation Image Sequence
        // describe the image it was derived from, not this one.
        SpacingCase{"regions_in_derivation.dcm", 1, kExampleRoi, kRegion, PixelSpacing{0.075, 0.075}, nullptr},
        // Deltas no scanner writes: lengths of infinity, an overflowing area,
        // 0.000 mm.
        SpacingCase{"delta_huge.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's physical deltas (1.7e+308 x 1.7e+308 cm a pixel) lie outside the plausible "
                    "1e-05 to 1 cm"},
        SpacingCase{"delta_1e160.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's physical deltas (1e+160 x 1e+160 cm a pixel) lie outside the plausible "
                    "1e-05 to 1 cm"},
        SpacingCase{"delta_denormal.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's physical deltas (4.94066e-324 x 4.94066e-324 cm a pixel) lie outside the "
                    "plausible 1e-05 to 1 cm"},
        SpacingCase{"delta_tiny.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's physical deltas (9.9e-06 x 9.9e-06 cm a pixel) lie outside the plausible "
                    "1e-05 to 1 cm"},
        SpacingCase{"delta_large.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "ultrasound region 1's physical deltas (1.01 x 1.01 cm a pixel) lie outside the plausible 1e-05 to 1 cm"},
        // 300 regions, the first over the image: more than any scanner writes.
        SpacingCase{"regions_300.dcm", 1, kExampleRoi, kNone, std::nullopt,
                    "the file holds more than 64 ultrasound regions"}));

// Builds a region that passes each check, for a row to use as it is or spoil in one field. Both
// corners are inclusive: Tissue(0, 0, 9, 9) is 10 x 10 pixels. The deltas are centimetres a pixel,
// so the default is 0.1 mm.
UltrasoundRegion Tissue(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                        double dx = 0.01, double dy = 0.01) {
    UltrasoundRegion r;
    r.minX0 = x0, r.minY0 = y0, r.maxX1 = x1, r.maxY1 = y1;
    r.spatialFormat = kRegionSpatialFormat2D;
    r.dataType = kRegionDataTypeTissue;
    r.unitsX = r.unitsY = kRegionUnitsCentimetre;
    r.deltaX = dx, r.deltaY = dy;
    return r;
}

struct RuleCase {
    // Becomes the test's name through the lambda that ends the table, so it must be unique and
    // hold only letters, digits and underscores, or GoogleTest stops at registration.
    const char* name;
    // The order matters: reasons name a region by its place in this list, counted from 1.
    std::vector<UltrasoundRegion> regions;
    cv::Rect roi;
    const char* reason;  // nullptr: the region's spacing applies
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RegionRules : public ::testing::TestWithParam<RuleCase> {};

// A row checks which source won and why; the spacing's values are compared in FileSpacing.
TEST_P(RegionRules, GiveTheSpacingOrTheReason) {
    const RuleCase& c = GetParam();
    const PixelSpacingChoice got = ChoosePixelSpacing(c.regions, c.roi, true);
    if (c.reason == nullptr) {
        EXPECT_EQ(got.source, SpacingSource::kUltrasoundRegion);
        ASSERT_TRUE(got.mm.has_value());
        EXPECT_FALSE(got.reason.has_value());
    } else {
        EXPECT_EQ(got.source, SpacingSource::kNone);
        EXPECT_FALSE(got.mm.has_value());
        EXPECT_EQ(got.reason.value_or(""), c.reason);
    }
}

// Takes the region by value, so the change touches a copy and kBox stays the same for the other
// rows. The plain function pointer accepts only lambdas that capture nothing.
UltrasoundRegion With(UltrasoundRegion r, void (*change)(UltrasoundRegion&)) {
    change(r);
    return r;
}

// Region 10..109 x 20..119 (100 x 100 pixels, bounds inclusive).
const UltrasoundRegion kBox = Tissue(10, 20, 109, 119);

// In FillsTheRegionExactly the last column is 10 + 100 - 1 = 109, equal to maxX1; a width of 101
// ends at 110 and fails. ThreeRegions covers columns 5 to 24, touching 0..9, 10..19 and 20..29.
// The nested rows lie inside both regions, so only equal deltas give an answer.
// JustBelowThePlausible expects the text 1e-05, the limit itself, because the printed figure is
// rounded.
INSTANTIATE_TEST_SUITE_P(
    Edges, RegionRules,
    ::testing::Values(
        RuleCase{"FillsTheRegionExactly", {kBox}, {10, 20, 100, 100}, nullptr},
        RuleCase{"OneColumnPastMaxX1", {kBox}, {10, 20, 101, 100}, "the rectangle extends beyond its region"},
        RuleCase{"OneRowAboveMinY0", {kBox}, {10, 19, 100, 100}, "the rectangle extends beyond its region"},
        RuleCase{"OutsideEveryRegion", {kBox}, {200, 200, 10, 10}, "the rectangle lies outside every region"},
        RuleCase{"ThreeRegions", {Tissue(0, 0, 9, 9), Tissue(10, 0, 19, 9), Tissue(20, 0, 29, 9)},
                 {5, 2, 20, 5}, "the rectangle crosses three regions"},
        RuleCase{"NoBounds", {With(kBox, [](UltrasoundRegion& r) { r.maxY1.reset(); })},
                 {20, 30, 10, 10}, "the file's ultrasound regions have no bounds"},
        RuleCase{"MMode", {With(kBox, [](UltrasoundRegion& r) { r.spatialFormat = 2; })},
                 {20, 30, 10, 10}, "ultrasound region 1 is M-mode, not 2-D"},
        RuleCase{"ColourFlowAlone", {With(kBox, [](UltrasoundRegion& r) { r.dataType = 2; })},
                 {20, 30, 10, 10}, "ultrasound region 1 holds colour flow, not tissue"},
        RuleCase{"Millimetres", {With(kBox, [](UltrasoundRegion& r) { r.unitsY = 0; })},
                 {20, 30, 10, 10}, "ultrasound region 1's units are not centimetres (x: cm, y: none)"},
        RuleCase{"NoDeltas", {With(kBox, [](UltrasoundRegion& r) { r.deltaX.reset(); })},
                 {20, 30, 10, 10}, "ultrasound region 1 has no physical deltas"},
        // A negative delta gives the axis's direction; its length is the magnitude's.
        RuleCase{"NegativeDelta", {With(kBox, [](UltrasoundRegion& r) { r.deltaY = -0.01; })},
                 {20, 30, 10, 10}, nullptr},
        RuleCase{"ZeroDelta", {With(kBox, [](UltrasoundRegion& r) { r.deltaX = 0.0; })},
                 {20, 30, 10, 10},
                 "ultrasound region 1's physical deltas (0 x 0.01 cm a pixel) lie outside the plausible 1e-05 to 1 cm"},
        // The reason is the region's that came closest, named: not the
        // graphics overlay's listed first.
        RuleCase{"ReasonOfTheRegionMeant",
                 {With(kBox, [](UltrasoundRegion& r) { r.spatialFormat = 5; }),
                  With(kBox, [](UltrasoundRegion& r) { r.unitsX = 4; })},
                 {20, 30, 10, 10}, "ultrasound region 2's units are not centimetres (x: seconds, y: cm)"},
        RuleCase{"SmallestPlausibleDelta", {With(kBox, [](UltrasoundRegion& r) { r.deltaX = kMinPhysicalDeltaCm; })},
                 {20, 30, 10, 10}, nullptr},
        RuleCase{"LargestPlausibleDelta", {With(kBox, [](UltrasoundRegion& r) { r.deltaY = kMaxPhysicalDeltaCm; })},
                 {20, 30, 10, 10}, nullptr},
        RuleCase{"JustBelowThePlausible",
                 {With(kBox, [](UltrasoundRegion& r) { r.deltaX = std::nextafter(kMinPhysicalDeltaCm, 0.0); })},
                 {20, 30, 10, 10},
                 "ultrasound region 1's physical deltas (1e-05 x 0.01 cm a pixel) lie outside the plausible 1e-05 to 1 cm"},
        RuleCase{"JustAboveThePlausible",
                 {With(kBox, [](UltrasoundRegion& r) { r.deltaY = std::nextafter(kMaxPhysicalDeltaCm, 2.0); })},
                 {20, 30, 10, 10},
                 "ultrasound region 1's physical deltas (0.01 x 1 cm a pixel) lie outside the plausible 1e-05 to 1 cm"},
        RuleCase{"NotANumber", {With(kBox, [](UltrasoundRegion& r) { r.deltaY = std::nan(""); })},
                 {20, 30, 10, 10},
                 "ultrasound region 1's physical deltas (0.01 x nan cm a pixel) lie outside the plausible 1e-05 to 1 cm"},
        RuleCase{"NestedRegionsAgree", {kBox, Tissue(30, 40, 60, 70)}, {35, 45, 10, 10}, nullptr},
        RuleCase{"NestedRegionsDisagree", {kBox, Tissue(30, 40, 60, 70, 0.02, 0.02)},
                 {35, 45, 10, 10}, "the rectangle lies in overlapping regions of different spacings"},
        RuleCase{"SixtyFourRegions", std::vector<UltrasoundRegion>(64, kBox), {20, 30, 10, 10}, nullptr},
        RuleCase{"SixtyFiveRegions", std::vector<UltrasoundRegion>(65, kBox), {20, 30, 10, 10},
                 "the file holds more than 64 ultrasound regions"}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// The user's spacing wins and says whether the file had one of its own; an
// image that is not DICOM has none.
TEST(UserSpacing, OverridesAndSaysSo) {
    // The axes differ from each other and from kBox's 0.1 mm, so swapped axes or a value taken
    // from the region would show.
    const PixelSpacing user{0.2, 0.3};
    // The rectangle lies inside kBox, which alone would give a spacing, so only the user's
    // precedence explains the result.
    const PixelSpacingChoice overriding = ChoosePixelSpacing({kBox}, {20, 30, 10, 10}, true, user);
    EXPECT_EQ(overriding.source, SpacingSource::kUser);
    EXPECT_DOUBLE_EQ(overriding.mm->x, 0.2);
    EXPECT_DOUBLE_EQ(overriding.mm->y, 0.3);
    // A reason can accompany a spacing: here it records what was replaced, not why nothing was
    // found.
    EXPECT_EQ(overriding.reason.value_or(""),
              "given by the user, in place of the file's region calibration");
    EXPECT_EQ(ChoosePixelSpacing({}, {20, 30, 10, 10}, false, user).reason.value_or(""),
              "given by the user");
    // With no user spacing and no DICOM file, the reason blames the format instead of saying that
    // regions are missing.
    const PixelSpacingChoice png = ChoosePixelSpacing({}, {20, 30, 10, 10}, false);
    EXPECT_EQ(png.source, SpacingSource::kNone);
    EXPECT_EQ(png.reason.value_or(""), "the image format holds no calibration");
    // Pins the literal spellings. FileSpacing passes both sides through SpacingSourceName, so it
    // would not notice a renamed source.
    EXPECT_STREQ(SpacingSourceName(SpacingSource::kUltrasoundRegion), "ultrasound_region");
    EXPECT_STREQ(SpacingSourceName(SpacingSource::kUser), "user");
    EXPECT_STREQ(SpacingSourceName(SpacingSource::kNone), "none");
}

}  // namespace
}  // namespace lesion::host

// The host library's C API gives what the C++ host layer gives, refuses bad
// arguments without writing its outputs, and states the library's verdict on
// a rectangle's working size.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "lesion_contour_host.h"
#include "evaluation_stats.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"

namespace {

// Five corners of a convex polygon, with x from 6 to 34 and y from 5 to 27, so it lies wholly
// inside the 40 x 32 image it is measured in.
const std::vector<ContourPoint> kOutline = {{10, 5}, {30, 8}, {34, 20}, {18, 27}, {6, 16}};

TEST(HostCApi, WorkingSizeVerdicts) {
    EXPECT_EQ(LesionHostApiVersion(), LESION_HOST_API_VERSION);
    // Widths of 60 and 139 are kept. In the rows outside that band the width becomes 102 and the
    // height follows in proportion: 200 x 150 gives 150 * 102 / 200 = 76.5, rounded to 76. The
    // limits apply to the scaled size, so 1 x 4000 is too large as 102 x 408000.
    const struct {
        int32_t width, height;
        int32_t reason, workingWidth, workingHeight;
    } cases[] = {
        {60, 45, LESION_HOST_SIZE_OK, 60, 45},            // the band's ends are used unscaled
        {139, 1885, LESION_HOST_SIZE_OK, 139, 1885},      // 262,015 pixels: under the limit
        {139, 1886, LESION_HOST_SIZE_TOO_LARGE, 139, 1886},
        {200, 150, LESION_HOST_SIZE_OK, 102, 76},         // scaled; .5 goes to the even height
        {204, 5, LESION_HOST_SIZE_TOO_FLAT, 102, 2},
        {1, 4000, LESION_HOST_SIZE_TOO_LARGE, 102, 408000},
        {1, std::numeric_limits<int32_t>::max(), LESION_HOST_SIZE_TOO_LARGE, 102,
         std::numeric_limits<int32_t>::max()},            // the scaled height does not fit 32 bits
        {0, 10, LESION_HOST_SIZE_EMPTY, 0, 0},
        {10, -1, LESION_HOST_SIZE_EMPTY, 0, 0},
    };
    for (const auto& c : cases) {
        LesionHostWorkingSize size{};
        // The call succeeds even for a size it rejects: the verdict is in reason, and the status
        // speaks only of the arguments.
        ASSERT_EQ(LesionHostCheckWorkingSize(c.width, c.height, &size), LESION_HOST_OK);
        EXPECT_EQ(size.reason, c.reason) << c.width << " x " << c.height;
        EXPECT_EQ(size.width, c.workingWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.workingHeight) << c.width << " x " << c.height;
        // The two limits are expected with every verdict, those for empty sizes included.
        EXPECT_EQ(size.max_pixels, 262144);
        EXPECT_EQ(size.min_rows, 3);
    }
}

TEST(HostCApi, FillAndMeasureAreTheHostLayers) {
    std::vector<cv::Point> points;
    for (const ContourPoint& p : kOutline) points.emplace_back(p.x, p.y);
    const cv::Size size(40, 32);

    // Prefilled with 7 so that a byte the call leaves unwritten shows up in the comparison.
    std::vector<std::uint8_t> mask(size.area(), 7);
    ASSERT_EQ(LesionHostFillOutline(kOutline.data(), static_cast<int32_t>(kOutline.size()), size.width, size.height,
                                    mask.data()),
              LESION_HOST_OK);
    const cv::Mat expected = lesion::host::FillOutline(points, size);
    // Compares 40 * 32 = 1280 bytes in one run, which needs the expected Mat to be continuous with
    // one byte per pixel.
    EXPECT_EQ(std::memcmp(mask.data(), expected.data, mask.size()), 0);

    // Unequal spacings make swapped directions show in the long axis's length; an area scaled by
    // 0.1 * 0.2 would hide the swap.
    const LesionHostPixelSpacing spacing{0.1, 0.2};
    LesionHostMeasurements m{};
    ASSERT_EQ(LesionHostMeasureOutline(kOutline.data(), static_cast<int32_t>(kOutline.size()), size.width,
                                       size.height, &spacing, &m),
              LESION_HOST_OK);
    const lesion::host::Measurements ref =
        lesion::host::MeasureOutline(points, size, lesion::host::PixelSpacing{0.1, 0.2});
    EXPECT_EQ(m.area_px, ref.area_px);
    EXPECT_EQ(m.perimeter_px, ref.perimeter_px);
    EXPECT_EQ(m.long_axis_px, ref.long_axis_px);
    // The C struct flattens the endpoints to x0, y0, x1, y1, so index 2 is the second point's x
    // and index 1 the first point's y.
    EXPECT_EQ(m.long_axis_endpoints[2], ref.long_axis_endpoints[1].x);
    EXPECT_EQ(m.short_axis_px, ref.short_axis_px);
    EXPECT_EQ(m.short_axis_endpoints[1], ref.short_axis_endpoints[0].y);
    EXPECT_EQ(m.orientation_deg, ref.orientation_deg);
    EXPECT_EQ(m.solidity, ref.solidity);
    ASSERT_EQ(m.has_mm, 1);
    EXPECT_EQ(m.long_axis_mm, ref.mm->long_axis_mm);
    EXPECT_EQ(m.area_mm2, ref.mm->area_mm2);

    // m still holds the millimetre results of the call above, so the zeros below show that a null
    // spacing resets them.
    ASSERT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, size.width, size.height, nullptr, &m), LESION_HOST_OK);
    EXPECT_EQ(m.has_mm, 0);
    EXPECT_EQ(m.area_mm2, 0.0);
}

TEST(HostCApi, BlandAltmanIsTheHostLayers) {
    const std::vector<double> differences = {1.0, 2.0, 3.0, 4.0};
    LesionHostAgreement a{};
    ASSERT_EQ(LesionHostBlandAltman(differences.data(), 4, &a), LESION_HOST_OK);
    const lesion::host::Agreement ref = lesion::host::BlandAltman(differences);
    EXPECT_EQ(a.pairs, 4);
    EXPECT_EQ(a.mean_difference, 2.5);
    EXPECT_EQ(a.lower_limit, ref.lowerLimit);
    EXPECT_EQ(a.upper_limit, ref.upperLimit);
    // A null pointer is valid with a count of 0, and the results for four pairs must be
    // overwritten; null with a count of 2 is refused.
    ASSERT_EQ(LesionHostBlandAltman(nullptr, 0, &a), LESION_HOST_OK);
    EXPECT_EQ(a.pairs, 0);
    EXPECT_EQ(a.upper_limit, 0.0);
    EXPECT_EQ(LesionHostBlandAltman(nullptr, 2, &a), LESION_HOST_E_ARGUMENT);
}

TEST(HostCApi, BadArgumentsWriteNothing) {
    std::uint8_t mask[4] = {9, 9, 9, 9};
    LesionHostMeasurements m{};
    // No area is -5, so a changed value betrays a write by a refused call, as the 9s in mask do.
    m.area_px = -5;
    const LesionHostPixelSpacing zero{0.0, 1.0};
    EXPECT_EQ(LesionHostCheckWorkingSize(10, 10, nullptr), LESION_HOST_E_ARGUMENT);
    // Each call breaks one argument and keeps the rest valid, so a wrong status points to one
    // check.
    EXPECT_EQ(LesionHostFillOutline(nullptr, 3, 2, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), -1, 2, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), 1, 0, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), 1, 2, 2, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, 40, 32, &zero, &m), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, 40, 32, nullptr, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(std::vector<int>(mask, mask + 4), std::vector<int>(4, 9));
    EXPECT_EQ(m.area_px, -5);
}

}  // namespace

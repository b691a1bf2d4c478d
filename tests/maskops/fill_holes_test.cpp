#include <string>

#include <ostream>

#include <gtest/gtest.h>

#include "maskops/maskops.hpp"
#include "maskops/mask_text.hpp"
#include "support/test_support.hpp"

namespace lesion {
namespace {

using test::MaskFromText;

struct FillCase {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillHolesCases : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillHolesCases, FillsExactlyTheEnclosedBackground) {
    const cv::Mat in = MaskFromText(GetParam().in);
    cv::Mat out;
    FillHoles(in, out);
    EXPECT_TRUE(test::SameMat(out, MaskFromText(GetParam().expected)))
        << "got\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillHolesCases,
    ::testing::Values(
        FillCase{"AllZero", {"....", "...."}, {"....", "...."}},
        FillCase{"All255", {"###", "###"}, {"###", "###"}},
        FillCase{"ClosedRing",
                 {"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"},
                 {"......", ".####.", ".####.", ".####.", ".####.", "......"}},
        // The gap joins the inside to the outside through a direct neighbour.
        FillCase{"RingWithOnePixelGap",
                 {"......", ".####.", ".#..#.", ".#..#.", ".##.#.", "......"},
                 {"......", ".####.", ".#..#.", ".#..#.", ".##.#.", "......"}},
        // Walls that meet only at corners still close the inside.
        FillCase{"DiagonallyClosedRing",
                 {".......", "...#...", "..#.#..", ".#...#.", "..#.#..", "...#...", "......."},
                 {".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}},
        FillCase{"FrameAlongTheBorder", {"#####", "#...#", "#...#", "#####"},
                 {"#####", "#####", "#####", "#####"}},
        FillCase{"UShapeStaysOpen", {"......", ".#..#.", ".#..#.", ".####.", "......"},
                 {"......", ".#..#.", ".#..#.", ".####.", "......"}},
        // Open to the border on the left: border background is never a hole.
        FillCase{"RingCutByTheBorder", {"####", "...#", "...#", "####"}, {"####", "...#", "...#", "####"}},
        FillCase{"ValuesOtherThan255",
                 {".....", ".111.", ".1.7.", ".111.", "....."},
                 {".....", ".###.", ".###.", ".###.", "....."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lesion

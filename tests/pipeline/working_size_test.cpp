#include <ostream>

#include <gtest/gtest.h>

#include "levelset/levelset.hpp"
#include "pipeline/pipeline.hpp"

namespace {

struct SizeCase {
    int width, height;
    int workingWidth, workingHeight;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class WorkingSizeTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WorkingSizeTable, GivesTheWorkingSize) {
    const SizeCase c = GetParam();
    EXPECT_EQ(lesion::WorkingSize(c.width, c.height), cv::Size(c.workingWidth, c.workingHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Band, WorkingSizeTable,
    ::testing::Values(
        // The band 60..139 is used unscaled; its neighbours are scaled to 102.
        SizeCase{60, 45, 60, 45}, SizeCase{139, 200, 139, 200}, SizeCase{102, 7, 102, 7},
        SizeCase{59, 40, 102, 69}, SizeCase{140, 100, 102, 73},
        // Single-precision products that land on .5 go to the even height.
        SizeCase{200, 150, 102, 76}, SizeCase{400, 300, 102, 76}, SizeCase{204, 51, 102, 26},
        SizeCase{204, 3, 102, 2},
        SizeCase{30, 20, 102, 68}, SizeCase{150, 150, 102, 102}, SizeCase{300, 300, 102, 102},
        // Heights that shrink to nothing or one row.
        SizeCase{1000, 4, 102, 0}, SizeCase{1000, 5, 102, 1}));

TEST(WorkingSize, RejectsSizesWithNoWorkingImage) {
    EXPECT_THROW(lesion::WorkingSize(0, 10), lesion::Error);
    EXPECT_THROW(lesion::WorkingSize(10, 0), lesion::Error);
    EXPECT_THROW(lesion::WorkingSize(-5, 10), lesion::Error);
    // 102 times the height does not fit in 32 bits.
    EXPECT_THROW(lesion::WorkingSize(1, 2000000000), lesion::Error);
}

}  // namespace

// The working size of every rectangle in working_size_cases.csv, and whether
// the minimum rows and the work limit take it.
#include <gtest/gtest.h>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"
#include "support/test_support.hpp"

namespace {

TEST(WorkingSize, EveryCaseOfTheTable) {
    for (const lesion::test::WorkingSizeCase& c : lesion::test::ReadWorkingSizeCases()) {
        SCOPED_TRACE(c.line);
        if (!c.working) {
            EXPECT_THROW(lesion::WorkingSize(c.width, c.height), cv::Exception);
            EXPECT_FALSE(c.taken);
            continue;
        }
        const cv::Size working = lesion::WorkingSize(c.width, c.height);
        EXPECT_EQ(working, *c.working);
        const bool taken = working.height >= lesion::kMinWorkingRows &&
                           static_cast<long long>(working.area()) <= lesion::kMaxWorkingPixels;
        EXPECT_EQ(taken, c.taken);
    }
}

}  // namespace

// End to end on the real corpus: every case is outlined, inside its
// rectangle, and the same on a second call.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "lesion_contour.h"
#include "support/test_support.hpp"

namespace {

TEST(Corpus, EveryCaseIsOutlinedInsideItsRectangleAndRepeatably) {
    LESION_REQUIRE_CORPUS();
    const auto cases = lesion::test::LoadCorpus();
    // An empty corpus would skip the loop and pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // Keeps the stored channel count, which is handed on to the call below.
        const cv::Mat image = cv::imread(c.imagePath, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty()) << c.name;
        // The call takes no row stride, so the rows must follow each other without padding.
        ASSERT_TRUE(image.isContinuous());
        const RoiRect roi{c.roi.x, c.roi.y, c.roi.width, c.roi.height};
        // Widened before multiplying, so the product is not computed in 32-bit int where size_t is
        // 64 bits.
        const std::size_t capacity = static_cast<std::size_t>(roi.width) * roi.height;
        std::vector<ContourPoint> first(capacity), second(capacity);
        // Each call fills its own buffer, so the second result can be compared with the first
        // point by point.
        const int n1 = ContourDetectKRV(image.data, image.channels(), image.cols, image.rows,
                                        &roi, first.data());
        const int n2 = ContourDetectKRV(image.data, image.channels(), image.cols, image.rows,
                                        &roi, second.data());
        ASSERT_GE(n1, 1) << c.name;
        // Equal counts must hold before the loop, which indexes both buffers up to n1.
        ASSERT_EQ(n1, n2) << c.name;
        for (int i = 0; i < n1; ++i) {
            const ContourPoint p = first[i];
            // The bounds are half-open: x = 10 with width 5 admits 10..14.
            ASSERT_TRUE(p.x >= roi.x && p.x < roi.x + roi.width && p.y >= roi.y &&
                        p.y < roi.y + roi.height)
                << c.name << " point " << i;
            ASSERT_TRUE(p.x == second[i].x && p.y == second[i].y) << c.name << " point " << i;
        }
    }
}

}  // namespace

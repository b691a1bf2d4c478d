// The whole pipeline's output on one small synthetic scan, pinned point for
// point (count and FNV-1a/64 hash, as in corpus_outlines.csv) so that a
// change of any constant or step shows without the corpus: the scaling of
// the rectangle either way and back, the median, the initial mask's closing,
// the level set's iterations, weights and window, the binarisation level.
// Three lesions, light, medium and dark, so that each of the level set's
// weight choices runs, each in a rectangle on another working-size path.
//
// The outlines change only with a deliberate change of the algorithm; then
// take the new values from the failure messages.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour.h"
#include "support/library_call.hpp"
#include "support/test_support.hpp"

namespace {

// 420 x 170: three speckled tiles with a lesion each; the lesion's grey
// level is scaled so that the mean under the initial mask falls in each of
// the level set's three bands. The dark lesion's edge is blurred: a sharp
// one stops the level set at the same place whatever its weights.
cv::Mat ThreeLesionScan() {
    cv::Mat scan(170, 420, CV_8UC1);
    struct Tile {
        cv::Rect place;
        double lesionScale;  // applied to pixels darker than 100
        double blur;         // Gaussian sigma, 0 for none
        unsigned seed;
    };
    const Tile tiles[] = {{{0, 0, 110, 170}, 0.25, 2.0, 3},    // dark
                          {{110, 0, 210, 170}, 1.0, 0.0, 5},   // medium
                          {{320, 0, 100, 170}, 1.6, 0.0, 9}};  // light
    for (const Tile& t : tiles) {
        cv::Mat tile = lesion::test::SyntheticLesionImage(t.place.size(),
                                                          {0, 0, t.place.width, t.place.height}, t.seed);
        cv::Mat lesion = tile < 100;
        cv::Mat scaled;
        tile.convertTo(scaled, CV_8U, t.lesionScale);
        scaled.copyTo(tile, lesion);
        if (t.blur > 0.0) cv::GaussianBlur(tile, tile, cv::Size(0, 0), t.blur);
        tile.copyTo(scan(t.place));
    }
    return scan;
}

TEST(SyntheticOutlines, EachRectangleGivesItsPinnedOutline) {
    struct Case {
        const char* name;
        RoiRect roi;
        std::int32_t count;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"dark lesion, 90 x 130 unscaled", {10, 20, 90, 130}, 194, 0x0710462aad7e1ba2ull},
        {"medium lesion, 190 x 150 scaled down", {120, 10, 190, 150}, 281, 0x1091ed2e2cc93317ull},
        {"light lesion, 40 x 90 scaled up", {350, 40, 40, 90}, 158, 0x4158c47cd769de90ull},
    };
    const cv::Mat scan = ThreeLesionScan();
    for (const Case& c : cases) {
        const lesion::test::CallOutcome r = lesion::test::CallLibrary(scan, c.roi);
        const std::int32_t n = r.n;
        const std::uint64_t hash = lesion::test::HashPoints(r.points);
        EXPECT_TRUE(n == c.count && hash == c.hash)
            << c.name << ": " << n << " points, hash 0x" << std::hex << hash << "; pinned "
            << std::dec << c.count << " points, hash 0x" << std::hex << c.hash;
    }
}

}  // namespace

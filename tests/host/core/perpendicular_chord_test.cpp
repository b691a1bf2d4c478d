// The short axis's sweep gives, to the last bit, what trying every edge at
// every level gives: on random outlines (convex, star-shaped, self-crossing)
// and on every outline of the corpus, ours and the expert's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "library_call.hpp"
#include "measurements.hpp"
#include "support/test_support.hpp"

namespace {

using lesion::host::MeasureOutline;
using lesion::host::Measurements;

struct Chord {
    double length = 0.0;
    cv::Point2d a, b;
};

// The search as first written: every edge tested at every vertex level.
Chord EveryEdgeAtEveryLevel(const std::vector<cv::Point>& outline, cv::Point a, cv::Point b) {
    // This zero chord at `a` is the answer when the axis has no length, the outline has fewer than
    // two points or no chord is longer than zero.
    Chord best{0.0, cv::Point2d(a), cv::Point2d(a)};
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = static_cast<double>(dx * dx + dy * dy);
    if (length2 == 0.0 || outline.size() < 2) return best;
    const std::size_t n = outline.size();
    std::vector<std::int64_t> t(n), s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t px = outline[i].x - a.x, py = outline[i].y - a.y;
        // t runs along the axis and s across it, both scaled by the axis length. They stay
        // integers, so vertices at the same level compare exactly equal. With a = (0, 0), b = (4,
        // 0), the point (1, 3) gets t = 4, s = 12.
        t[i] = px * dx + py * dy;
        s[i] = -px * dy + py * dx;
    }
    std::vector<std::int64_t> levels(t);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::vector<double> crossings;
    // Between neighbouring levels there is no vertex, so a simple outline's chords change linearly
    // and the longest is found at a level. The two passes take the chords just above and just
    // below it, which differ where the outline has an edge along the level.
    for (const std::int64_t level : levels)
        for (const bool endAtLevelIsAbove : {false, true}) {
            crossings.clear();
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = i + 1 == n ? 0 : i + 1;
                // A vertex on the level goes to one side per pass, so edges lying in the level
                // drop out and a closed outline gives an even number of crossings.
                const bool iAbove = endAtLevelIsAbove ? t[i] >= level : t[i] > level;
                const bool jAbove = endAtLevelIsAbove ? t[j] >= level : t[j] > level;
                if (iAbove == jAbove) continue;
                // The ends are on different sides, so t[j] - t[i] is never zero.
                const double f = static_cast<double>(level - t[i]) / static_cast<double>(t[j] - t[i]);
                crossings.push_back(static_cast<double>(s[i]) + f * static_cast<double>(s[j] - s[i]));
            }
            std::sort(crossings.begin(), crossings.end());
            // Sorted crossings alternate between entering and leaving the region; stepping by two
            // skips the gaps between its parts.
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const double chord = (crossings[k + 1] - crossings[k]) / std::sqrt(length2);
                // Of equal chords the first stays, from the lowest level and smallest s; the
                // measured ends can match bit for bit only if ties fall the same way.
                if (chord <= best.length) continue;
                const auto at = [&](double across) {
                    // Dividing by the squared length removes the scale of t and s and that of (dx,
                    // dy): t = 4, s = 12 over 16 give u = 0.25, v = 0.75, which is (1, 3) again.
                    const double u = static_cast<double>(level) / length2, v = across / length2;
                    return cv::Point2d(a.x + u * dx - v * dy, a.y + u * dy + v * dx);
                };
                best = {chord, at(crossings[k]), at(crossings[k + 1])};
            }
        }
    return best;
}

// The short axis of `outline` is the reference's on its long axis, bit for bit.
::testing::AssertionResult SameShortAxis(const std::vector<cv::Point>& outline, cv::Size image) {
    const Measurements m = MeasureOutline(outline, image);
    // The reference takes over the measured long axis, so only the short axis is under test here.
    const Chord want = EveryEdgeAtEveryLevel(outline, m.long_axis_endpoints[0], m.long_axis_endpoints[1]);
    // Comparing bytes also tells 0.0 from -0.0, which == would not.
    if (std::memcmp(&want.length, &m.short_axis_px, sizeof(double)) == 0 &&
        std::memcmp(&want.a, &m.short_axis_endpoints[0], sizeof(cv::Point2d)) == 0 &&
        std::memcmp(&want.b, &m.short_axis_endpoints[1], sizeof(cv::Point2d)) == 0)
        return ::testing::AssertionSuccess();
    char text[200];
    std::snprintf(text, sizeof text, "%zu points: %.17g from (%.17g, %.17g), wanted %.17g from (%.17g, %.17g)",
                  outline.size(), m.short_axis_px, m.short_axis_endpoints[0].x, m.short_axis_endpoints[0].y,
                  want.length, want.a.x, want.a.y);
    return ::testing::AssertionFailure() << text;
}

TEST(PerpendicularChord, RandomOutlinesGiveTheSameBits) {
    // The fixed seed repeats the outlines on each run, so a failing case number can be found
    // again.
    std::mt19937 random(35);
    const cv::Size image(200, 200);
    for (int c = 0; c < 1500; ++c) {
        std::vector<cv::Point> outline;
        const int kind = c % 3;
        const int n = 3 + static_cast<int>(random() % (kind == 2 ? 12u : 400u));
        for (int i = 0; i < n; ++i) {
            if (kind == 0) {  // star-shaped: a random radius at each angle
                // The radius stays below 80, which keeps these outlines inside the 200 x 200
                // image.
                const double angle = 2.0 * CV_PI * i / n, radius = 20.0 + random() % 60;
                outline.emplace_back(100 + static_cast<int>(radius * std::cos(angle)),
                                     100 + static_cast<int>(radius * std::sin(angle)));
            } else {  // random points: crossing edges, repeated points, collinear runs
                outline.emplace_back(static_cast<int>(random() % 50), static_cast<int>(random() % 50));
            }
        }
        ASSERT_TRUE(SameShortAxis(outline, image)) << "case " << c;
    }
}

TEST(PerpendicularChord, CorpusOutlinesGiveTheSameBits) {
    LESION_REQUIRE_CORPUS();
    int checked = 0;
    for (const lesion::test::CorpusCase& c : lesion::test::LoadCorpus()) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = lesion::test::ReadGrey(c.imagePath);
        const std::vector<cv::Point> ours = lesion::host::OutlineWithLibrary(image, c.roi).points;
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(SameShortAxis(ours, image.size()));
        std::vector<std::vector<cv::Point>> expert;
        cv::findContours(lesion::test::ReadGrey(c.maskPath) > 127, expert, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        for (const std::vector<cv::Point>& region : expert) EXPECT_TRUE(SameShortAxis(region, image.size()));
        ++checked;
    }
    // Without this count, an empty or shortened corpus would pass with little or nothing compared.
    EXPECT_EQ(checked, 350);
}

}  // namespace

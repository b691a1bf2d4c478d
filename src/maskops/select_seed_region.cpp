#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

#include "maskops/maskops.hpp"

namespace lesion {

namespace {

bool MomentsVanish(const cv::Moments& m) {
    return m.m10 == 0.0 || m.m00 == 0.0 || m.m01 == 0.0;
}

}  // namespace

// Input: CV_8UC1 mask (any non-zero pixel is foreground) and a seed outline
// read as a closed polygon, possibly empty. Output: CV_8UC1 of the mask's
// size, 255 inside the chosen region's outer outline, 0 else.
//
// A single region is kept whatever the seed. Of several, outlines with
// vanishing polygon moments (zero area) are discarded and the rest scored
// (sum D / d) * (a / sum A) in single precision, with d the squared distance
// between the region's centre and the seed's centre and a the outline area;
// the greatest score wins, the first in the finder's order on ties. A seed
// without area is centred on (cols / 2, rows / 2), integer halves.
// A region centred exactly on the seed centre scores +inf; if every region
// were, all scores would be 0/0 = NaN, and the ranking map, for which NaN is
// equivalent to every key, would keep the first.
void SelectSeedRegion(const cv::Mat& mask, const Contour& seed, cv::Mat& out) {
    // Outlines and size first: `out` may be `mask` itself.
    ContourList contours = FindExternalContours(mask);
    const int rows = mask.rows, cols = mask.cols;
    out = cv::Mat::zeros(rows, cols, CV_8UC1);
    if (contours.empty()) return;
    if (contours.size() == 1) {
        DrawFilledContour(out, contours[0]);
        return;
    }

    float seedX;
    float seedY;
    const cv::Moments seedMoments = cv::moments(seed, false);
    if (MomentsVanish(seedMoments)) {
        seedX = static_cast<float>(cols / 2);
        seedY = static_cast<float>(rows / 2);
    } else {
        seedX = static_cast<float>(seedMoments.m10 / seedMoments.m00);
        seedY = static_cast<float>(seedMoments.m01 / seedMoments.m00);
    }

    std::vector<float> distances;
    std::vector<float> areas;
    float sumDistances = 0.0f;
    float sumAreas = 0.0f;
    for (std::size_t i = 0; i < contours.size();) {
        const cv::Moments m = cv::moments(contours[i], false);
        if (MomentsVanish(m)) {
            contours.erase(contours.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const float centreX = static_cast<float>(m.m10 / m.m00);
        const float centreY = static_cast<float>(m.m01 / m.m00);
        const float dx = seedX - centreX;
        const float dy = seedY - centreY;
        const float distance = static_cast<float>(std::pow(static_cast<double>(dx), 2.0) +
                                                  std::pow(static_cast<double>(dy), 2.0));
        const float area = static_cast<float>(cv::contourArea(contours[i], false));
        distances.push_back(distance);
        areas.push_back(area);
        sumDistances += distance;
        sumAreas += area;
        ++i;
    }

    std::map<float, std::size_t> byScore;
    for (std::size_t j = 0; j < contours.size(); ++j) {
        const float score = (sumDistances / distances[j]) * (areas[j] / sumAreas);
        byScore.emplace(score, j);
    }
    if (byScore.empty()) return;
    DrawFilledContour(out, contours[byScore.rbegin()->second]);
}

}  // namespace lesion

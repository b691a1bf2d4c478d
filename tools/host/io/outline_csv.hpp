// An outline as CSV: a header line `x,y`, then one point a line, in the
// outline's order. `segment --csv` and the viewer's download write it;
// `segment --outline` and the viewer's editor requests read it back.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion::host {

std::string OutlineCsv(const std::vector<cv::Point>& points);

// Reads an outline for an image of `imageSize` from `in`: the header `x,y`
// is optional, blank lines are skipped, each other line is two decimal
// integers separated by a comma (spaces around them allowed, CR LF line ends
// too). The points must make an outline (GivenOutlineProblem). Throws
// InputError "NAME line N: ..." for the first malformed line or point
// outside the image, "NAME: ..." for too few or too many points; nothing is
// read beyond the first fault.
std::vector<cv::Point> ReadOutlineCsv(std::istream& in, cv::Size imageSize, const std::string& name);

// The same from a file. Throws InputError when it cannot be opened.
std::vector<cv::Point> ReadOutlineCsvFile(const std::string& path, cv::Size imageSize);

}  // namespace lesion::host

// A manifest of an archive's images to outline: a CSV file with a header
// row naming at least study_uid, series_uid, instance_uid, frame, roi_x,
// roi_y, roi_w, roi_h (frame may be empty: 1). Any other columns are kept
// with each row, for the results to carry them. The batch's input.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion {

inline const char* const kArchiveManifestColumns[] = {"study_uid", "series_uid", "instance_uid", "frame",
                                                       "roi_x",     "roi_y",      "roi_w",        "roi_h"};

struct ArchiveRow {
    int row = 0;  // the record's number in the file, as a spreadsheet numbers it: the header is 1
    std::string studyUid, seriesUid, instanceUid;
    int frame = 1;
    cv::Rect roi;
    std::vector<std::string> extra;  // the other columns' values, in the header's order
    std::string problem;             // why the row cannot be run; empty when it can
};

struct ArchiveManifest {
    std::vector<std::string> extraColumns;  // the other columns' names
    std::vector<ArchiveRow> rows;
};

// Reads every data row (blank lines skipped) in file order; a row with too
// few fields, a frame that is not a positive integer, or a rectangle that
// is not four integers with a positive width and height, is kept with its
// problem. Throws ManifestError when the file cannot be read, is empty, or
// lacks a required column.
ArchiveManifest ReadArchiveManifest(const std::string& path);

}  // namespace lesion

// A manifest of evaluation cases: a CSV file with a header row naming at
// least the columns image, mask, roi_x, roi_y, roi_w, roi_h (a `case` column,
// when present, names the cases; a `class` column groups them). Image and mask
// paths are relative to the manifest's folder unless absolute. The one reader
// of the corpus manifest for the tools and the tests.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lesion {

// A manifest that cannot be read at all.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the manifest at `path` and reads its header row into `header`.
// Throws ManifestError when it does not exist, cannot be read or is empty.
// The one opening of both manifest readers (this one and the archive's).
std::ifstream OpenManifest(const std::string& path, std::vector<std::string>& header);

struct ManifestCase {
    std::string name;       // the `case` column, else the image file's stem, else "row N"
    std::string imagePath;  // resolved against the manifest's folder
    std::string maskPath;
    // The `class` column, else the case name's part before its first '_'
    // (BUSI's benign_..., malignant_...), else empty.
    std::string caseClass;
    cv::Rect roi;
    std::string problem;    // why the row cannot be run; empty when it can
};

// Reads every data row (blank lines skipped) in file order; a quoted field
// may hold commas, quotes and line breaks, as the tools write them. A row
// with too few fields, a path holding a NUL byte or a rectangle that is not
// four integers is kept with its `problem` set, so the caller can report it
// and go on. Throws ManifestError when the file cannot be read, is empty, or
// lacks a required column.
std::vector<ManifestCase> ReadManifest(const std::string& path);

}  // namespace lesion

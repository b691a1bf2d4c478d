// The UIDs of an outline's results, made from what the results say, so that
// the same result always has the same UIDs: a second store of it, by a rerun
// or by another worker, is one the archive already holds, never a copy.
//
// The result's key is the tool's version, the source's SOP Instance UID and
// frame, and the content: the outline's points (the rectangle enters through
// the outline it gave) and who drew it, the measurements and descriptors,
// the spacing's source and reason, and the review. An edited outline,
// another spacing or another review is another result, with UIDs of its own. The identity's labels (manufacturer,
// institution, ...) are not part of it: they name who made the result, not
// what it is.
//
// Each UID is the SHA-256 of the key and of what the UID is for (the
// report, its series, the segmentation, its series, the lesion's tracking,
// the segmentation's dimension): under a UID root, the root, a dot and the
// hash's leading decimal digits, to 64 characters at most (38 at most);
// without one, 2.25 and the decimal value of a UUID made of the hash's first
// 16 bytes (version 8, RFC 9562's form for a name-based UUID of another
// hash).
#pragma once

#include <string>

#include "dicom_result_content.hpp"
#include "dicom_result_source.hpp"

namespace lesion::host {

struct ResultUids {
    std::string report, reportSeries;
    std::string segmentation, segmentationSeries;
    std::string tracking;   // the lesion's, in both results
    std::string dimension;  // the segmentation's dimension organisation
};

// The key of the results of `content` drawn on `source`: a text, the same
// for the same result.
std::string ResultKey(const ResultSource& source, const DicomResultContent& content);

// The UIDs of the result of `key`, under `uidRoot` (empty: the 2.25 form).
ResultUids DeriveResultUids(const std::string& uidRoot, const std::string& key);

}  // namespace lesion::host

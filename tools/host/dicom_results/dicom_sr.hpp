// A DICOM measurement report (Enhanced SR, the imaging measurement report
// template TID 1500) of one lesion outline, written with DCMTK's TID 1500
// classes for the report (observer, procedure, image library) and with its
// document tree for the lesion's measurement group, a planar region of
// interest (TID 1410), which DCMTK has no class for:
//   - tracking identifier and UID (shared with the segmentation), finding
//     "Lesion", finding site "Breast";
//   - the outline as a closed SCOORD POLYLINE selected from the source image
//     (and its frame, when the image has several): pixel centres, so point
//     (x, y) of the outline is (x + 0.5, y + 0.5) in image coordinates, and
//     the first point repeated at the end;
//   - long axis, short axis (mm) and area (mm2), printed at the digits of
//     the measurement fields' table, only when the spacing came from the
//     scanner's ultrasound region or from the user, with that source as a
//     qualitative evaluation. Without a spacing no NUM is
//     written: the outline carries the geometry in pixels, and a length
//     with the units "{pixels}" is one an archive would list beside real
//     measurements. The source says "No pixel spacing", with the reason.
//   - whether the outline was flagged for review, when a review was made.
// Patient, study and institution are the source's; the evidence lists the
// source image and the segmentation written with the report.
#pragma once

#include <optional>
#include <string>

#include "dicom_result_content.hpp"
#include "dicom_result_identity.hpp"
#include "dicom_result_source.hpp"
#include "result_uids.hpp"

class DcmFileFormat;

namespace lesion::host {

// The report of `result` on `source` in `file`, under its `uids` (the
// tracking UID is the lesion's), with `identity`'s equipment;
// `segmentation` the segmentation written beside it. Throws
// DicomResultError.
void BuildDicomMeasurementReport(const DicomResultContent& result, const ResultSource& source,
                                 const ResultUids& uids, const DicomResultIdentity& identity,
                                 const std::optional<WrittenInstance>& segmentation, DcmFileFormat& file);

}  // namespace lesion::host

// A binary DICOM Segmentation of one lesion outline: one segment (a breast
// lesion), one frame equal to the outline filled at the image's size,
// referencing the image and frame it was drawn on.
//
// An ultrasound image has no frame of reference and no plane geometry, so
// the segmentation has none either: its frame lies on the source frame
// through the Derivation Image reference alone (no Frame of Reference, no
// Plane Position, Plane Orientation or Pixel Measures). Its one dimension is
// the referenced segment number.
#pragma once

#include <string>

#include "dicom_result_content.hpp"
#include "dicom_result_identity.hpp"
#include "dicom_result_source.hpp"
#include "result_uids.hpp"

class DcmFileFormat;

namespace lesion::host {

// The segmentation of `result` on `source` in `file`, under its `uids` (the
// tracking UID is the lesion's, shared with the measurement report), with
// `identity`'s equipment. Throws DicomResultError.
WrittenInstance BuildDicomSegmentation(const DicomResultContent& result, const ResultSource& source,
                                       const ResultUids& uids, const DicomResultIdentity& identity,
                                       DcmFileFormat& file);

}  // namespace lesion::host

// From an outline document to what its DICOM results are written from.
#pragma once

#include "dicom_result_content.hpp"
#include "outline_document.hpp"

namespace lesion::host {

// What the results of `doc` are written from: its outline and who drew it,
// measurements, descriptors, spacing and review. The one mapping the tools
// share.
inline DicomResultContent DicomResultContentOf(const OutlineDocument& doc) {
    return {doc.points,         doc.source,         doc.measurements, doc.descriptors, doc.spacing.source,
            doc.spacing.reason, doc.review};
}

}  // namespace lesion::host

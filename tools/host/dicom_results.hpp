// Writing the DICOM results of one outline: a measurement report, a
// segmentation, or both, about the DICOM image the outline was drawn on.
#pragma once

#include <optional>
#include <string>

#include "dicom_result.hpp"

namespace lesion::host {

struct DicomResultPaths {
    std::optional<std::string> report;        // the measurement report (SR)
    std::optional<std::string> segmentation;  // the segmentation (SEG)
};

// Writes what `paths` names. The source is checked and both targets are
// made before anything is built, so a non-DICOM source or an unwritable
// folder costs nothing; each file appears complete or not at all, and when
// one of a pair fails neither is left. The report's evidence lists the
// segmentation when both are written. Throws DicomResultError (one line).
void WriteDicomResults(const LesionResult& result, const DicomResultPaths& paths);

}  // namespace lesion::host

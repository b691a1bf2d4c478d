// Writing the DICOM results of one outline: a measurement report, a
// segmentation, or both, about the DICOM image the outline was drawn on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dicom_result_content.hpp"
#include "dicom_result_source.hpp"

namespace lesion::host {

class DicomFileTarget;

struct DicomResultPaths {
    std::optional<std::string> report;        // the measurement report (SR)
    std::optional<std::string> segmentation;  // the segmentation (SEG)
};

// The two steps of writing, so that a tool can refuse before it segments:
// the constructor checks the source and makes the targets (a non-DICOM
// source, a missing frame or an unwritable folder costs nothing), Write
// builds and writes. Each file appears complete or not at all; when one of
// a pair fails neither is left. The report's evidence lists the
// segmentation when both are written. Both throw DicomResultError (one line).
class DicomResultsWriter {
public:
    DicomResultsWriter(const std::string& sourcePath, int frame, const DicomResultPaths& paths);
    ~DicomResultsWriter();
    DicomResultsWriter(const DicomResultsWriter&) = delete;
    DicomResultsWriter& operator=(const DicomResultsWriter&) = delete;

    // Writes the results of `result`, whose source and frame must be the
    // writer's (std::invalid_argument otherwise). Once.
    void Write(const DicomResultContent& result);

private:
    ResultSource source_;
    int frame_;
    std::unique_ptr<DicomFileTarget> report_;
    std::unique_ptr<DicomFileTarget> segmentation_;
};

// Both steps at once.
void WriteDicomResults(const DicomResultContent& result, const DicomResultPaths& paths);

}  // namespace lesion::host

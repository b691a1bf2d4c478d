// Writing the DICOM results of one outline: a measurement report, a
// segmentation, or both, about the DICOM image the outline was drawn on, as
// the reader read it (DicomImageInfo: the frame, the identifiers and the
// attributes the results copy). Made as bytes, or written to files.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dicom_image.hpp"
#include "dicom_result_content.hpp"
#include "dicom_result_identity.hpp"
#include "dicom_result_source.hpp"

namespace lesion::host {

class DicomFileTarget;

// Which of the two results to make.
struct DicomResultKinds {
    bool report = true;        // the measurement report (SR)
    bool segmentation = true;  // the segmentation (SEG)
};

// The results as DICOM files in memory (preamble, meta header, data set);
// empty when not made.
struct DicomResultBytes {
    std::string report;
    std::string segmentation;
};

// The two steps of making the results, so that a tool can refuse before it
// segments: the constructor checks the source (a refusal costs nothing),
// Write builds them. The report's evidence lists the segmentation when both
// are made. Both throw DicomResultError (one line, with its kind).
class DicomResultsWriter {
public:
    // Also refuses an identity DICOM cannot hold (kIdentity).
    explicit DicomResultsWriter(const DicomImageInfo& source, const DicomResultIdentity& identity = {});

    DicomResultBytes Write(const DicomResultContent& result, const DicomResultKinds& kinds = {}) const;

private:
    ResultSource source_;
    DicomResultIdentity identity_;
};

struct DicomResultPaths {
    std::optional<std::string> report;        // the measurement report (SR)
    std::optional<std::string> segmentation;  // the segmentation (SEG)
};

// The files the results go to, made before anything is computed (an
// unwritable folder costs nothing), each complete or not at all; when one of
// a pair fails neither is left. Throws DicomResultError (kTarget).
class DicomResultFiles {
public:
    explicit DicomResultFiles(const DicomResultPaths& paths);
    ~DicomResultFiles();
    DicomResultFiles(const DicomResultFiles&) = delete;
    DicomResultFiles& operator=(const DicomResultFiles&) = delete;

    // The results these files take.
    DicomResultKinds kinds() const;
    // Writes the files made by a writer for kinds(). Once.
    void Write(const DicomResultBytes& bytes);

private:
    std::unique_ptr<DicomFileTarget> report_;
    std::unique_ptr<DicomFileTarget> segmentation_;
};

// Both steps, into files.
void WriteDicomResults(const DicomImageInfo& source, const DicomResultContent& result,
                       const DicomResultPaths& paths, const DicomResultIdentity& identity = {});

}  // namespace lesion::host

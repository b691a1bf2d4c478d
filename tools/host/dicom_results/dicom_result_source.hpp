// The DICOM image a result is written about: what the results reference of
// it (its SOP instance and frame) and what they copy from it (patient, study,
// institution), read from its header without its pixel data.
#pragma once

#include <memory>
#include <string>

class DcmFileFormat;
class DcmItem;

namespace lesion::host {

struct ResultSource {
    std::string path;
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    unsigned rows = 0;
    unsigned columns = 0;
    int frameCount = 1;            // Number of Frames, 1 when absent
    std::shared_ptr<DcmFileFormat> header;  // the file up to its large values
};

// Reads the header of `path` and checks that `frame` (1-based) exists.
// Throws DicomResultError naming why when the file is missing, is not DICOM
// (no "DICM" after the 128-byte preamble), lacks the identifiers a reference
// needs, is not an image, or has no such frame.
ResultSource ReadResultSource(const std::string& path, int frame);

// Copies the patient, the study and the institution of `source` into
// `target` (replacing what `target` holds of them), with the character set
// they are written in, so that an archive files the result beside its image.
void CopyPatientStudyInstitution(const ResultSource& source, DcmItem& target);

}  // namespace lesion::host

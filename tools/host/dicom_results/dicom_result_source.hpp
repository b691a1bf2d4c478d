// The DICOM image a result is written about, as the reader read it: what
// the results reference of it (its SOP instance and frame) and what they
// copy from it (patient, study, institution).
#pragma once

#include <string>

#include "dicom_image.hpp"

class DcmItem;
class DcmTagKey;

namespace lesion::host {

struct ResultSource {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    unsigned rows = 0;
    unsigned columns = 0;
    int frame = 1;       // the frame the outline was drawn on, 1-based
    int frameCount = 1;  // Number of Frames, 1 when absent
    DicomAttributes attributes;  // the image's text attributes, as read
    DicomAttributes copied;      // those the results copy, by their rules (CopiedAttributes)
    // The breast the image shows: 'L' or 'R' from its Image Laterality, else
    // its Laterality; 0 when it says neither (both, unpaired, nothing).
    char laterality = 0;
};

// What the results take of `image`. Throws DicomResultError (kSource) when
// it lacks the identifiers a reference needs (or one is no UID), or an
// attribute the results copy cannot be copied.
ResultSource ResultSourceOf(const DicomImageInfo& image);

// The source's text attribute `tag` as read; empty when it has none.
std::string SourceAttribute(const ResultSource& source, const DcmTagKey& tag);

// Copies the patient, the study and the institution of `source` into
// `target` (replacing what `target` holds of them), with the character set
// they are written in, so that an archive files the result beside its image.
void CopyPatientStudyInstitution(const ResultSource& source, DcmItem& target);

// The copied attributes and the image's identifiers and size as a data set,
// for DCMTK's import of an image's patient and study (the segmentation's):
// what it imports is what the report copies.
void PutCopiedAttributes(const ResultSource& source, DcmItem& target);

// The image as a data set for DCMTK's description of it (the report's image
// library entry): the copied attributes, and of the others those whose
// values their value representations allow.
void PutImageDescriptors(const ResultSource& source, DcmItem& target);

}  // namespace lesion::host

#include "dicom_result_source.hpp"

#include <array>
#include <cstring>
#include <fstream>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom_result_content.hpp"

namespace lesion::host {

namespace {

// Patient, General Study and the institution of General Equipment: what the
// results share with their image. Study Instance UID is set by each writer.
const std::array<DcmTagKey, 14> kCopiedTags = {
    DCM_SpecificCharacterSet,
    DCM_PatientName, DCM_PatientID, DCM_IssuerOfPatientID, DCM_PatientBirthDate, DCM_PatientSex,
    DCM_StudyDate, DCM_StudyTime, DCM_ReferringPhysicianName, DCM_StudyID, DCM_AccessionNumber,
    DCM_StudyDescription,
    DCM_InstitutionName, DCM_InstitutionalDepartmentName,
};

// Values larger than this (the pixel data) stay in the file.
constexpr Uint32 kHeaderValueLimit = 4096;

bool HasDicomPreamble(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char bytes[132] = {};
    in.read(bytes, sizeof bytes);
    return in.gcount() == sizeof bytes && std::memcmp(bytes + 128, "DICM", 4) == 0;
}

std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFString(tag, value).bad()) return {};
    return value.c_str();
}

}  // namespace

ResultSource ReadResultSource(const std::string& path, int frame) {
    const std::string refuse = "cannot write DICOM results for " + path + ": ";
    if (!std::ifstream(path, std::ios::binary))
        throw DicomResultError(refuse + "the file cannot be read");
    if (!HasDicomPreamble(path))
        throw DicomResultError(refuse + "not a DICOM file (no DICM after the 128-byte preamble); "
                               "a DICOM result needs the DICOM image it refers to");

    ResultSource source;
    source.path = path;
    source.header = std::make_shared<DcmFileFormat>();
    if (source.header->loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kHeaderValueLimit).bad())
        throw DicomResultError(refuse + "its DICOM header cannot be read");
    DcmDataset& data = *source.header->getDataset();

    source.sopClassUid = Text(data, DCM_SOPClassUID);
    source.sopInstanceUid = Text(data, DCM_SOPInstanceUID);
    source.studyInstanceUid = Text(data, DCM_StudyInstanceUID);
    source.seriesInstanceUid = Text(data, DCM_SeriesInstanceUID);
    if (source.sopClassUid.empty() || source.sopInstanceUid.empty() ||
        source.studyInstanceUid.empty() || source.seriesInstanceUid.empty())
        throw DicomResultError(refuse + "it lacks a SOP class, SOP instance, study or series UID");

    Uint16 rows = 0, columns = 0;
    if (data.findAndGetUint16(DCM_Rows, rows).bad() || data.findAndGetUint16(DCM_Columns, columns).bad() ||
        rows == 0 || columns == 0)
        throw DicomResultError(refuse + "it is not an image (no Rows and Columns)");
    source.rows = rows;
    source.columns = columns;

    Sint32 frames = 0;
    if (data.findAndGetSint32(DCM_NumberOfFrames, frames).good()) {
        if (frames < 1) throw DicomResultError(refuse + "its Number of Frames is not positive");
        source.frameCount = frames;
    }
    if (frame < 1 || frame > source.frameCount)
        throw DicomResultError(refuse + "it has no frame " + std::to_string(frame) + " (it has " +
                               std::to_string(source.frameCount) + ")");
    return source;
}

void CopyPatientStudyInstitution(const ResultSource& source, DcmItem& target) {
    DcmDataset& from = *source.header->getDataset();
    for (const DcmTagKey& tag : kCopiedTags) {
        DcmElement* element = nullptr;
        if (from.findAndGetElement(tag, element).good() && element != nullptr)
            target.insert(OFstatic_cast(DcmElement*, element->clone()), OFTrue /*replace*/);
    }
}

}  // namespace lesion::host

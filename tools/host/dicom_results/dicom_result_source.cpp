#include "dicom_result_source.hpp"

#include <array>

#include <dcmtk/dcmdata/dcdeftag.h>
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

std::uint32_t Key(const DcmTagKey& tag) { return (std::uint32_t{tag.getGroup()} << 16) | tag.getElement(); }

std::string Text(const DicomAttributes& attributes, const DcmTagKey& tag) {
    const auto found = attributes.find(Key(tag));
    return found == attributes.end() ? std::string() : found->second;
}

}  // namespace

std::string SourceAttribute(const ResultSource& source, const DcmTagKey& tag) {
    return Text(source.attributes, tag);
}

ResultSource ResultSourceOf(const DicomImageInfo& image) {
    ResultSource source;
    source.sopClassUid = Text(image.attributes, DCM_SOPClassUID);
    source.sopInstanceUid = Text(image.attributes, DCM_SOPInstanceUID);
    source.studyInstanceUid = Text(image.attributes, DCM_StudyInstanceUID);
    source.seriesInstanceUid = Text(image.attributes, DCM_SeriesInstanceUID);
    if (source.sopClassUid.empty() || source.sopInstanceUid.empty() || source.studyInstanceUid.empty() ||
        source.seriesInstanceUid.empty())
        throw DicomResultError(DicomResultFailure::kSource,
                               "no DICOM result can refer to this image: it lacks a SOP class, SOP instance, "
                               "study or series UID");
    source.rows = image.rows;
    source.columns = image.columns;
    source.frame = image.frame;
    source.frameCount = image.frameCount;
    source.attributes = image.attributes;
    return source;
}

void CopyPatientStudyInstitution(const ResultSource& source, DcmItem& target) {
    for (const DcmTagKey& tag : kCopiedTags) {
        const auto found = source.attributes.find(Key(tag));
        if (found != source.attributes.end())
            target.putAndInsertOFStringArray(tag, OFString(found->second.data(), found->second.size()));
    }
}

void PutSourceAttributes(const ResultSource& source, DcmItem& target) {
    for (const auto& [key, value] : source.attributes)
        target.putAndInsertOFStringArray(DcmTagKey(static_cast<Uint16>(key >> 16), static_cast<Uint16>(key & 0xFFFF)),
                                         OFString(value.data(), value.size()));
    target.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(source.rows));
    target.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(source.columns));
}

}  // namespace lesion::host

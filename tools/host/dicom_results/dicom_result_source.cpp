/*
 * Turns an image's text attributes into a checked ResultSource, then writes that source into DCMTK
 * data sets for the segmentation and report builders. Attributes are held as text under packed
 * 32-bit tags, which are unpacked again when elements are put into a data set. The UIDs are
 * checked once, when the source is made, so the Put functions write them without another check.
 */
#include "dicom_result_source.hpp"


#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom_result_attributes.hpp"
#include "dicom_result_content.hpp"

namespace lesion::host {

namespace {

// Group in the high half, element in the low: (0020,0060) becomes 0x00200060. The group is widened
// before the shift so that a group of 0x8000 or more does not reach a sign bit. TagOf undoes this
// and must change with it.
std::uint32_t Key(const DcmTagKey& tag) { return (std::uint32_t{tag.getGroup()} << 16) | tag.getElement(); }

// An absent attribute and one with an empty value look the same to callers.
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
    const struct {
        std::string& uid;
        const DcmTagKey& tag;
        const char* name;
    } identifiers[] = {
        {source.sopClassUid, DCM_SOPClassUID, "SOP Class UID"},
        {source.sopInstanceUid, DCM_SOPInstanceUID, "SOP Instance UID"},
        {source.studyInstanceUid, DCM_StudyInstanceUID, "Study Instance UID"},
        {source.seriesInstanceUid, DCM_SeriesInstanceUID, "Series Instance UID"},
    };
    // Each uid is a reference into source, so this loop fills the result itself.
    for (const auto& id : identifiers) id.uid = Text(image.attributes, id.tag);
    // Absence is tested for all four before the form of any, so a missing UID is reported ahead of
    // a malformed one.
    for (const auto& id : identifiers)
        if (id.uid.empty())
            throw DicomResultError(DicomResultFailure::kSource,
                                   "no DICOM result can refer to this image: it lacks a SOP class, SOP instance, "
                                   "study or series UID");
    for (const auto& id : identifiers)
        if (const std::string why = UidFault(id.uid); !why.empty())
            throw DicomResultError(DicomResultFailure::kSource, "no DICOM result can refer to this image: its " +
                                                                     std::string(id.name) + " is no UID (" + why +
                                                                     ")");
    source.rows = image.rows;
    source.columns = image.columns;
    source.frame = image.frame;
    source.frameCount = image.frameCount;
    source.attributes = image.attributes;
    source.copied = CopiedAttributes(image.attributes);
    // Image Laterality is asked first. A value other than exactly L or R does not end the search:
    // B there with L in Laterality gives 'L'.
    for (const DcmTagKey& tag : {DCM_ImageLaterality, DCM_Laterality}) {
        const std::string side = Text(image.attributes, tag);
        if (side == "L" || side == "R") {
            source.laterality = side[0];
            break;
        }
    }
    return source;
}

namespace {

DcmTagKey TagOf(std::uint32_t key) {
    return DcmTagKey(static_cast<Uint16>(key >> 16), static_cast<Uint16>(key & 0xFFFF));
}

void PutText(DcmItem& target, std::uint32_t key, const std::string& value) {
    target.putAndInsertOFStringArray(TagOf(key), OFString(value.data(), value.size()));
}

void PutIdentifiersAndSize(const ResultSource& source, DcmItem& target) {
    target.putAndInsertString(DCM_SOPClassUID, source.sopClassUid.c_str());
    target.putAndInsertString(DCM_SOPInstanceUID, source.sopInstanceUid.c_str());
    target.putAndInsertString(DCM_StudyInstanceUID, source.studyInstanceUid.c_str());
    target.putAndInsertString(DCM_SeriesInstanceUID, source.seriesInstanceUid.c_str());
    target.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(source.rows));
    target.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(source.columns));
}

}  // namespace

void CopyPatientStudyInstitution(const ResultSource& source, DcmItem& target) {
    for (const auto& [key, value] : source.copied) PutText(target, key, value);
}

void PutCopiedAttributes(const ResultSource& source, DcmItem& target) {
    CopyPatientStudyInstitution(source, target);
    // Put last, so the checked identifiers replace any copied value under the same tag.
    PutIdentifiersAndSize(source, target);
}

void PutImageDescriptors(const ResultSource& source, DcmItem& target) {
    for (const auto& [key, value] : source.attributes) {
        if (source.copied.count(key) != 0) continue;
        PutText(target, key, value);
        DcmElement* element = nullptr;
        // The value is judged only once it is an element, since its tag decides the representation
        // it must meet; one that fails is taken out again.
        if (target.findAndGetElement(TagOf(key), element).good() && element != nullptr &&
            element->checkValue().bad())
            target.findAndDeleteElement(TagOf(key));
    }
    // After the loop, so that the identifiers and the numeric size overwrite what the loop put
    // under those tags.
    PutCopiedAttributes(source, target);
}

}  // namespace lesion::host

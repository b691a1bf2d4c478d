/*
 * Checks the site's settings for a result's equipment and institution, and writes them with its
 * UIDs into a built dataset. ApplyResultIdentity does not check again, so CheckDicomResultIdentity
 * has to come first. A setting DICOM cannot hold throws kIdentity, a value the dataset refuses
 * kBuild.
 */
#include "dicom_result_identity.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom_result_content.hpp"
#include "dicom_uid_syntax.hpp"

namespace lesion::host {

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw DicomResultError(DicomResultFailure::kIdentity, why); }

// LO holds 64 characters, SH 16; neither a backslash (the value separator)
// nor a control character.
void CheckText(const std::string& value, const char* setting, std::size_t maxLength) {
    if (value.size() > maxLength)
        Refuse(std::string("the ") + setting + " '" + value.substr(0, 80) + "' is longer than the " +
               std::to_string(maxLength) + " characters DICOM holds");
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // control characters.
    for (const char c : value)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
            Refuse(std::string("the ") + setting + " holds a backslash or a control character, which DICOM "
                                                    "does not allow in it");
}

}  // namespace

void CheckDicomResultIdentity(const DicomResultIdentity& identity) {
    // An empty root selects the default UID form, so it skips both checks.
    if (!identity.uidRoot.empty()) {
        if (!IsDicomUid(identity.uidRoot))
            Refuse("the UID root '" + identity.uidRoot.substr(0, 80) +
                   "' is not a UID (digits and dots, no component with a leading zero)");
        // A UID has at most 64 characters, so a root of 40 leaves 24 for the dot and digits after
        // it.
        if (identity.uidRoot.size() > kMaxResultUidRootLength)
            Refuse("the UID root '" + identity.uidRoot + "' is longer than " +
                   std::to_string(kMaxResultUidRootLength) + " characters: a result's UID needs room after it");
    }
    CheckText(identity.manufacturer, "manufacturer", 64);
    // Checked one by one before they are joined: a backslash inside one would split it into two
    // values.
    for (const std::string& version : identity.softwareVersions) CheckText(version, "software version", 64);
    CheckText(identity.institutionName, "institution name", 64);
    CheckText(identity.stationName, "station name", 16);
}

void ApplyResultIdentity(const DicomResultIdentity& identity, const ResultInstanceUids& uids, DcmItem& dataset) {
    const auto put = [&](const DcmTagKey& tag, const std::string& value) {
        if (dataset.putAndInsertOFStringArray(tag, value.c_str()).bad())
            throw DicomResultError(DicomResultFailure::kBuild, "cannot set the result's " + std::string(DcmTag(tag).getTagName()));
    };
    put(DCM_SOPInstanceUID, uids.sopInstanceUid);
    put(DCM_SeriesInstanceUID, uids.seriesInstanceUid);
    put(DCM_Manufacturer, identity.manufacturer.empty() ? kResultSoftwareName : identity.manufacturer);
    std::string versions = ResultSoftwareVersion();
    // The backslash separates the values of one attribute: "1.0" with "A" and "B" becomes 1.0\A\B,
    // three values with the tool's own first.
    for (const std::string& version : identity.softwareVersions) versions += "\\" + version;
    put(DCM_SoftwareVersions, versions);
    // An empty setting puts nothing, so an institution already in the dataset stays.
    if (!identity.institutionName.empty()) put(DCM_InstitutionName, identity.institutionName);
    if (!identity.stationName.empty()) put(DCM_StationName, identity.stationName);
}

}  // namespace lesion::host

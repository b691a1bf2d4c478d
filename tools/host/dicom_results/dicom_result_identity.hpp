// Who the DICOM results say made them, and under which UID root their UIDs
// are: the site's settings (command-line options, the configuration file,
// Python's arguments, the C API's record), each with its default.
#pragma once

#include <string>
#include <vector>

class DcmItem;

namespace lesion::host {

struct DicomResultIdentity {
    // The root the results' UIDs are made under (an organisation's, from
    // its registration); empty: the 2.25 form, a UUID made from the result.
    std::string uidRoot;
    std::string manufacturer;  // empty: "lesion-contour"
    // Software Versions after the tool's own version, which is always first.
    std::vector<std::string> softwareVersions;
    std::string institutionName;  // empty: the image's
    std::string stationName;      // empty: none
};

// A root leaves room for the digits a result's UID needs after it.
inline constexpr std::size_t kMaxResultUidRootLength = 40;

// Throws DicomResultError (kIdentity) naming the setting when a value is not
// one DICOM can hold: a root that is no UID or is longer than
// kMaxResultUidRootLength, a text longer than its attribute allows (64
// characters; 16 for the station name), a backslash or a control character.
void CheckDicomResultIdentity(const DicomResultIdentity& identity);

// The identifiers one result is written under.
struct ResultInstanceUids {
    std::string sopInstanceUid;
    std::string seriesInstanceUid;
};

// Puts the result's UIDs and the identity's equipment and institution into
// `dataset`, a result built and about to be written.
void ApplyResultIdentity(const DicomResultIdentity& identity, const ResultInstanceUids& uids, DcmItem& dataset);

}  // namespace lesion::host

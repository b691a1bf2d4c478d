// The attributes the DICOM results copy from their image (patient, study,
// institution), each by its rule, so that the results always validate and
// never say something of the patient the image does not:
//   - identifiers (Patient ID, its issuer, Accession Number, Study ID) are
//     copied as they are or the results are refused, naming the attribute:
//     an archive files the results by them, and a shortened or mended one
//     could file them under another patient or study;
//   - names and descriptions are copied, with what their value
//     representation does not allow (control characters, a backslash in a
//     single value, bytes its character set does not have) replaced by
//     spaces or question marks, and cut at a character boundary of their
//     character set to their greatest length (64 bytes, a name's each of
//     its three component groups);
//   - dates and times in a legacy form read unambiguously (2001.02.03,
//     10:20:30) are written in DICOM's (20010203, 102030), any other value
//     they do not allow is left empty (they may be: type 2);
//   - coded values (Patient's Sex) not among the defined terms are left empty;
//   - a Specific Character Set DICOM does not define refuses the results, the
//     others' text being unreadable without it.
// Checked when the writer is made, before the outline is computed.
#pragma once

#include <string>

#include "dicom_image.hpp"

namespace lesion::host {

// The copied attributes of `source`, by tag as DicomAttributes holds them:
// every attribute of the rules' table, its value by its rule (empty when
// left empty or absent and the results need it, absent when absent and
// optional). Throws DicomResultError (kSource) naming the attribute that
// refuses the results.
DicomAttributes CopiedAttributes(const DicomAttributes& source);

// Why `uid` is not a UID by IsDicomUid's rule (more than 64 characters, or
// not components of digits between single dots without leading zeros);
// empty when it is.
std::string UidFault(const std::string& uid);

}  // namespace lesion::host

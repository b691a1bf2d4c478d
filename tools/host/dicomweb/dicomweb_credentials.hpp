// The credentials sent to a DICOMweb archive, from a file or from an
// environment variable, never from the command line (where any user of the
// machine can read them in the process list). Both hold one line:
//
//   basic USER:PASSWORD     HTTP basic authentication
//   bearer TOKEN            an OAuth 2 bearer token
//
// (the scheme in any case; blank lines and lines starting with # are
// skipped; the password may hold ':').
#pragma once

#include <optional>
#include <string>

#include "dicomweb_settings.hpp"

namespace lesion::host {

// The environment variable read when no credentials file is given.
inline constexpr const char* kDicomWebCredentialsVariable = "LESION_DICOMWEB_CREDENTIALS";

// Parses the text of a credentials file. Throws DicomWebError (kAddress)
// naming `origin` and what is wrong, never quoting the secret.
DicomWebCredentials ParseDicomWebCredentials(const std::string& text, const std::string& origin);

// The credentials of the file at `path`. Throws DicomWebError when it
// cannot be read or parsed.
DicomWebCredentials ReadDicomWebCredentialsFile(const std::string& path);

// The credentials of kDicomWebCredentialsVariable; nothing when it is unset
// or empty.
std::optional<DicomWebCredentials> DicomWebCredentialsFromEnvironment();

}  // namespace lesion::host

// The options every command shares: the configuration file, and the DICOM
// identity of the results (UID root, manufacturer, software versions,
// institution and station), given before or after the command.
//
// The configuration file (--config FILE, else LESION_CONTOUR_CONFIG) holds
// any option by its long name, TOML or INI style: the shared ones at the
// top, a command's own under [segment], [batch] or [serve]:
//
//   uid-root = "1.2.826.0.1.3680043.10.1234"
//   manufacturer = "Example Hospital Imaging"
//   [batch]
//   dicomweb = "https://pacs.example.org/dicom-web"
//
// An option given on the command line wins over the file.
#pragma once

#include <CLI/CLI.hpp>

#include "dicom_result_identity.hpp"

namespace lesion::cli {

inline const char* const kConfigVariable = "LESION_CONTOUR_CONFIG";

void AddSharedOptions(CLI::App& app, host::DicomResultIdentity& identity);

}  // namespace lesion::cli

/*
 * Registers with CLI11 the options that hold for all commands: the configuration file and the
 * DICOM identity of the results. The options are bound to the caller's `identity` by reference, so
 * it must outlive the parse and holds the user's values only afterwards; main copies it into the
 * commands' options at that point.
 */
#include "identity_command_line.hpp"

#include "dicom_result_content.hpp"

namespace lesion::cli {

void AddSharedOptions(CLI::App& app, host::DicomResultIdentity& identity) {
    app.set_config("--config", "",
                   std::string("Read options from this file (TOML/INI: the shared ones at the top, a command's "
                               "under [segment], [batch] or [serve]; default: the file the environment variable ") +
                       kConfigVariable + " names)")
        ->envname(kConfigVariable);
    // No default is set here: an option that is not given leaves its field as the caller
    // initialised it, and the help texts merely describe what then applies.
    CLI::Option_group* dicom = app.add_option_group("DICOM results", "Who the DICOM results say made them");
    dicom->add_option("--uid-root", identity.uidRoot,
                      "UID root of the results' UIDs, your organisation's (default: 2.25 UIDs made from each "
                      "result)");
    dicom->add_option("--manufacturer", identity.manufacturer,
                      std::string("Manufacturer of the results (default: ") + host::kResultSoftwareName + ")");
    dicom->add_option("--software-version", identity.softwareVersions,
                      "A Software Versions value after the tool's own version (repeatable)");
    dicom->add_option("--institution-name", identity.institutionName,
                      "Institution Name of the results (default: the image's)");
    dicom->add_option("--station-name", identity.stationName, "Station Name of the results (default: none)");
    // Given after the command too: lesion-contour batch M.csv --uid-root R.
    app.fallthrough();
    // A misspelt key in the file is an error, not a setting silently lost.
    app.allow_config_extras(CLI::config_extras_mode::error);
}

}  // namespace lesion::cli

// The options that name a DICOMweb archive, the same for segment, batch and
// serve: its address, where the credentials are, the CA certificates, and
// the bounds of an exchange. Credentials never on the command line.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "dicomweb_settings.hpp"

namespace lesion::cli {

struct DicomWebOptions {
    std::string url;              // --dicomweb; empty: no archive
    std::string credentialsFile;  // empty: LESION_DICOMWEB_CREDENTIALS, else none
    std::string caFile;
    double timeoutSeconds = 120;
    int retries = 2;
    int maxInstanceMib = 512;  // the largest instance fetched
};

// Adds --dicomweb URL (described by `urlHelp`), --dicomweb-credentials FILE,
// --dicomweb-ca-file FILE, --dicomweb-timeout SECONDS, --dicomweb-retries N,
// --dicomweb-max-instance MIB.
CLI::Option* AddDicomWebOptions(CLI::App& command, DicomWebOptions& options, const std::string& urlHelp);

// The settings of the client: the credentials read from their file or the
// environment. Throws host::DicomWebError when they cannot be read.
host::DicomWebSettings DicomWebSettingsOf(const DicomWebOptions& options);

}  // namespace lesion::cli

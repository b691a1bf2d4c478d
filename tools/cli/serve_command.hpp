// `lesion-contour serve`: the viewer on a local port, in a build with the
// viewer; in one without, the command is there and says it was not built.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "dicom_result_identity.hpp"
#include "dicomweb_command_line.hpp"
#if LESION_CONTOUR_WITH_VIEWER
#include "viewer_server.hpp"
#endif

namespace lesion::cli {

struct ServeOptions {
#if LESION_CONTOUR_WITH_VIEWER
    viewer::ViewerOptions viewer;
#endif
    std::string examplesDir;  // the bundled examples the viewer offers
    DicomWebOptions dicomweb;  // the study browser's archive, when given
    host::DicomResultIdentity identity;  // of the results the viewer makes
};

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options);

// Serves until stopped (`argv`: the tool's own command line, to start again
// with the decoders' pixel limit set). Without the viewer, throws
// std::runtime_error saying so.
int RunServe(const ServeOptions& options, char** argv);

}  // namespace lesion::cli

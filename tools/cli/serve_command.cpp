/*
 * Offers the `serve` command in both kinds of build. With the viewer, the parsed options are
 * completed with the examples, the result identity and the archive's settings, then a server is
 * bound, its address printed and requests answered until it stops. Without it, the command still
 * parses and running it throws.
 */
#include "serve_command.hpp"

#include <iostream>
#include <stdexcept>
#include <vector>

#include "command_line.hpp"
#if LESION_CONTOUR_WITH_VIEWER
#include "decoder_pixel_limit.hpp"
#include "dicomweb_client.hpp"
#include "manifest.hpp"
#endif

namespace lesion::cli {

namespace {
const char* const kServeDescription =
    "Serve a local page to draw a rectangle on an image and see the outline at once";
}  // namespace

#if LESION_CONTOUR_WITH_VIEWER

namespace {

// The bundled examples the viewer offers: the cases of the examples'
// manifest that can be run.
std::vector<viewer::ViewerExample> ViewerExamples(const std::string& examplesDir) {
    std::vector<viewer::ViewerExample> examples;
    // The manifest is read once, before the first iteration, so a ManifestError leaves the list
    // empty and costs only a warning; the viewer starts without examples.
    try {
        for (const auto& c : ReadManifest(examplesDir + "/manifest.csv"))
            if (c.problem.empty()) examples.push_back({c.name, c.imagePath, c.roi});
    } catch (const ManifestError& e) {
        std::cerr << "lesion-contour: warning: no bundled examples: " << OneLine(e.what()) << "\n";
    }
    return examples;
}

}  // namespace

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& o) {
    CLI::App* serve = app.add_subcommand("serve", kServeDescription);
    // capture_default_str shows the value `o` holds at this moment, so defaults must be set before
    // this call.
    serve->add_option("--port", o.viewer.port, "TCP port (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serve->add_option("--host", o.viewer.host,
                      "Address to listen on; anything but loopback exposes the viewer to the network")
        ->capture_default_str();
    serve->add_option("--threads", o.viewer.threads, "Worker threads answering requests")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    AddDicomWebOptions(*serve, o.dicomweb,
                       "Add a study browser of this DICOMweb archive (its root URL) to the page; the address and "
                       "credentials stay with the server");
    return serve;
}

int RunServe(const ServeOptions& o, char** argv) {
    // This comes first because it may start the tool again: a warning printed earlier could appear
    // twice.
    viewer::RestartWithDecoderPixelLimit(argv, o.viewer.maxPixels);
    // `o` is const, so the examples, identity and archive are added to a copy.
    viewer::ViewerOptions options = o.viewer;
    if (!viewer::IsLoopbackHost(options.host))
        std::cerr << "lesion-contour: warning: serving on " << options.host
                  << ", not loopback: other machines can reach the viewer and its API\n";
    options.examples = ViewerExamples(o.examplesDir);
    options.resultIdentity = o.identity;
    host::CheckDicomResultIdentity(options.resultIdentity);  // refused before serving
    // An empty URL means no archive was asked for, and `options.archive` is left alone.
    if (!o.dicomweb.url.empty()) {
        options.archive = DicomWebSettingsOf(o.dicomweb);
        // The client is a temporary, dropped at once; only its constructor's check matters here.
        host::DicomWebClient{*options.archive};  // a wrong address is refused before serving
    }
    viewer::ViewerServer server(options);
    // Binding comes before printing because with `--port 0` the real port is known only from Bind.
    const int port = server.Bind();
    const bool v6 = options.host.find(':') != std::string::npos;
    // std::endl flushes, so a program reading the output through a pipe gets the address before
    // Serve blocks.
    std::cout << "lesion-contour: viewer at http://" << (v6 ? "[" + options.host + "]" : options.host) << ":"
              << port << "/ (Ctrl+C stops it)" << std::endl;
    server.Serve();
    return 0;
}

#else

CLI::App* AddServeCommand(CLI::App& app, ServeOptions&) {
    CLI::App* serve = app.add_subcommand("serve", kServeDescription);
    // Whatever options it is given stay its own, for the message below (the
    // shared options fall through to the tool otherwise).
    serve->allow_extras()->fallthrough(false);
    return serve;
}

// Since the parser lets extras through, `serve --port 80` also ends in this message, not in a
// complaint about `--port`.
int RunServe(const ServeOptions&, char**) {
    throw std::runtime_error("serve: this lesion-contour was built without the viewer (LESION_CONTOUR_WITH_VIEWER=OFF)");
}

#endif

}  // namespace lesion::cli

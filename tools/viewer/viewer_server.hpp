// The viewer: a local HTTP server with the page and a JSON API around the
// library's C function.
//
//   GET  /                      the page (index.html, app.js, style.css)
//   GET  /api/examples          [{"name", "image", "roi": {x, y, width, height}}]
//   GET  /api/examples/NAME/image  the example's image file
//   POST /api/uploads           body: an image file -> {"upload": ID, ...}: kept
//        in memory for the requests below to name (&upload=ID)
//   POST /api/outline?x=X&y=Y&width=W&height=H   body: the image file's bytes,
//        or with &upload=ID nothing (the library's outline) or the user's
//        outline as `x,y` lines (&name=NAME: the image's name in the
//        document; &frame, &spacing, &review)
//        -> the outline document (host::OutlineDocumentJson), with "ms"
//   POST /api/mask?...          the same request -> the filled outline, 0/255 PNG
//   POST /api/overlay?...       the same request -> image, rectangle and outline, PNG
//   POST /api/sr?..., /api/seg?...  the same request, of a DICOM image -> its results
//   POST /api/preview           body: an image, or ?upload=ID -> the pixels the library sees, as PNG
//
//   GET  /api/archive/...       the study browser, with an archive (archive_routes.hpp)
//
// Refusals are {"error": MESSAGE} with a 4xx status; the server goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dicom_result_identity.hpp"
#include "dicomweb_settings.hpp"

namespace lesion::viewer {

// A bundled example the page can offer: its image file is the only file the
// server reads, and only because it is listed here.
struct ViewerExample {
    std::string name;
    std::string imagePath;
    cv::Rect roi;
};

struct ViewerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: a free port chosen by the system
    std::vector<ViewerExample> examples;
    // The DICOMweb archive of the study browser; none: no browser.
    std::optional<host::DicomWebSettings> archive;
    // Who the DICOM results made (/api/sr, /api/seg, the archive's store) say made them.
    host::DicomResultIdentity resultIdentity;
    std::size_t threads = 4;            // worker threads making the answers
    std::size_t maxConnections = 256;   // open at once, however slow
    std::size_t maxBodyBytes = std::size_t{32} << 20;
    // Request bodies held at once over all connections (HttpLimits).
    std::size_t maxBufferedBodyBytes = std::size_t{320} << 20;
    // POST /api/uploads: a file as large as a cine loop, kept in memory; at
    // most maxUploads of them, within uploadBudgetBytes with their decoded
    // frames.
    std::size_t maxUploadBytes = std::size_t{256} << 20;
    std::size_t maxUploads = 8;
    std::size_t uploadBudgetBytes = std::size_t{512} << 20;
    std::size_t maxPixels = std::size_t{4096} * 4096;
    std::chrono::milliseconds headerTimeLimit{5000};   // request line and headers, from the connection
    std::chrono::milliseconds requestTimeLimit{20000};  // the whole request, body included
    std::chrono::milliseconds writeTimeLimit{5000};     // sending the answer
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

class ViewerServer {
public:
    // Reads the examples' image files; an example whose file cannot be read
    // is left out of the list.
    explicit ViewerServer(ViewerOptions options);
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Opens the listening socket and returns its port. Throws
    // std::runtime_error when the address cannot be bound.
    int Bind();
    // Answers requests until Stop(); call after Bind().
    void Serve();
    // Safe from any thread: no new connection is taken, those still waiting
    // for their request are closed, and Serve() returns once the answers
    // being made are sent.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lesion::viewer

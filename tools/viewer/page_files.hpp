// The viewer's page (HTML, script, style), built into the binary from
// tools/viewer/page so that the server reads nothing of it from disk.
#pragma once

#include <cstddef>
#include <string>

namespace lesion::viewer {

struct PageFile {
    const char* path;         // "/index.html", "/app.js", ...
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

// The file served at `path`, or null.
const PageFile* FindPageFile(const std::string& path);

}  // namespace lesion::viewer

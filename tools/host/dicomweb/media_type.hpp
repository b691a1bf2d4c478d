// A Content-Type value taken apart: `multipart/related; type="application/dicom";
// boundary=xyz` into its type and its parameters.
#pragma once

#include <map>
#include <string>

namespace lesion::host {

struct MediaType {
    std::string type;  // "multipart/related", lower case; empty for an empty value
    std::map<std::string, std::string> parameters;  // names lower case, values unquoted

    // The parameter's value, or "".
    std::string Parameter(const std::string& name) const;
};

MediaType ParseMediaType(const std::string& value);

}  // namespace lesion::host

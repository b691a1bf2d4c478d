// The multipart/related bodies of DICOMweb: WADO-RS answers one instance
// (or frame) a part, STOW-RS takes the instances to store the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lesion::host {

struct MultipartPart {
    std::string contentType;  // the part's Content-Type header, as written
    std::string_view bytes;   // the part's content, inside the parsed body
};

// The parts of `body`, sent with `contentType` (whose boundary parameter
// delimits them). Throws DicomWebError (kBadAnswer) when the type is not
// multipart/related with a boundary, when no part begins, or when the body
// ends before its closing delimiter (a truncated answer).
std::vector<MultipartPart> ParseMultipartRelated(const std::string& contentType, std::string_view body);

// A multipart/related body of `parts`, each with `partType`, and its
// Content-Type header value (type=`partType`, a boundary that occurs in no
// part).
struct MultipartBody {
    std::string contentType;
    std::string body;
};
MultipartBody MakeMultipartRelated(const std::vector<std::string>& parts, const std::string& partType);

}  // namespace lesion::host

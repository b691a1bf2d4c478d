/*
 * Splits a multipart/related answer into its parts and builds such a body for sending. The parser
 * takes the boundary from the Content-Type, finds the first boundary line, then alternates between
 * a part's headers and the search for the next boundary until it meets the closing one; a body
 * that breaks this pattern throws through Malformed. The parts' bytes are views, so the body
 * passed in must outlive them.
 */
#include "multipart_related.hpp"

#include <cctype>
#include <random>

#include "dicomweb_error.hpp"
#include "media_type.hpp"

namespace lesion::host {

namespace {

[[noreturn]] void Malformed(const std::string& why) {
    throw DicomWebError(DicomWebFailure::kBadAnswer, "the archive's multipart answer " + why);
}

// Header names compare without regard to case, so Content-Type and content-type both match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The Content-Type of a part's header lines.
std::string PartContentType(std::string_view headers) {
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameName(line.substr(0, colon), "content-type")) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            return std::string(value);
        }
        // With no line break left, end is npos and end + 2 would wrap round to 1, so the loop must
        // stop first.
        if (end == std::string_view::npos) break;
        headers.remove_prefix(end + 2);
    }
    return "";
}

}  // namespace

std::vector<MultipartPart> ParseMultipartRelated(const std::string& contentType, std::string_view body) {
    const MediaType media = ParseMediaType(contentType);
    if (media.type != "multipart/related")
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive answered " + (contentType.empty() ? std::string("no content type")
                                                                           : contentType.substr(0, 80)) +
                                ", not multipart/related");
    const std::string boundary = media.Parameter("boundary");
    if (boundary.empty() || boundary.size() > 200) Malformed("has no usable boundary in its content type");
    const std::string dash = "--" + boundary;
    // The line break before a boundary belongs to the delimiter, so it is not counted among the
    // part's bytes.
    const std::string delimiter = "\r\n" + dash;

    std::size_t at;  // where the next boundary line begins
    if (body.substr(0, dash.size()) == dash) {
        at = 0;
    } else {
        at = body.find(delimiter);
        if (at == std::string_view::npos) Malformed("holds no part (its boundary never occurs)");
        // Steps over the line break so that at points to the dashes, just as when the body opens
        // with the boundary. Text before the first boundary is ignored.
        at += 2;
    }
    std::vector<MultipartPart> parts;
    for (;;) {
        std::size_t i = at + dash.size();
        if (body.substr(i, 2) == "--") {
            if (parts.empty()) Malformed("holds no part");
            return parts;
        }
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
        if (i >= body.size()) Malformed("ends after a boundary (truncated)");
        if (body.substr(i, 2) != "\r\n") Malformed("has a boundary line with more after it");
        const std::size_t headers = i + 2;
        std::size_t content;
        // A part without headers has its blank line right here. With boundary xyz and a body of
        // --xyz, two line breaks, AB, a line break and --xyz--, headers is 7 and content 9; the
        // next delimiter is found at 11, so the part is AB and at becomes 13.
        if (body.substr(headers, 2) == "\r\n") {
            content = headers + 2;
        } else {
            const std::size_t end = body.find("\r\n\r\n", headers);
            if (end == std::string_view::npos) Malformed("ends inside a part's headers (truncated)");
            content = end + 4;
        }
        const std::size_t next = body.find(delimiter, content);
        if (next == std::string_view::npos) Malformed("ends before its closing boundary (truncated)");
        parts.push_back({PartContentType(body.substr(headers, content - headers)), body.substr(content, next - content)});
        at = next + 2;
    }
}

MultipartBody MakeMultipartRelated(const std::vector<std::string>& parts, const std::string& partType) {
    std::random_device random;
    std::string boundary;
    // Draws again until the boundary occurs in no part, since a part holding it could be cut short
    // by the receiver.
    for (bool clash = true; clash;) {
        boundary = "lesion-contour-";
        for (int k = 0; k < 4; ++k) {
            static const char* const kHex = "0123456789abcdef";
            const unsigned word = random();
            // Each word gives eight hex digits, lowest four bits first: 0x1234abcd becomes
            // dcba4321.
            for (int b = 0; b < 8; ++b) boundary += kHex[(word >> (4 * b)) & 15];
        }
        clash = false;
        for (const std::string& part : parts) clash = clash || part.find(boundary) != std::string::npos;
    }
    MultipartBody out;
    out.contentType = "multipart/related; type=\"" + partType + "\"; boundary=" + boundary;
    std::size_t size = 0;
    // The 40 covers the 24 fixed characters written around each part, so the appends below need no
    // reallocation.
    for (const std::string& part : parts) size += part.size() + boundary.size() + partType.size() + 40;
    out.body.reserve(size + boundary.size() + 8);
    for (const std::string& part : parts) {
        out.body += "--" + boundary + "\r\nContent-Type: " + partType + "\r\n\r\n";
        out.body += part;
        out.body += "\r\n";
    }
    out.body += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace lesion::host

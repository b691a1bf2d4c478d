// One HTTP exchange at a time with a DICOMweb archive, through libcurl:
// every answer size-bounded while it arrives (a declared length above the
// bound is refused before its body), every exchange time-bounded, redirects
// never followed, http and https only, TLS verified, and bounded retries
// with a doubling wait after an error status 500/502/503/504, a refused or
// broken connection, or a timeout. Not for use from two threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dicomweb_settings.hpp"

namespace lesion::host {

struct HttpCall {
    std::string method = "GET";  // GET or POST
    std::string url;
    std::vector<std::string> headers;  // "Accept: application/dicom+json", ...
    std::string body;                  // POST
    std::size_t maxAnswerBytes = 0;
    // Error statuses answered as answers, not errors (STOW-RS's 409 lists
    // why each instance was refused).
    std::vector<long> statusesAnswered;
};

struct HttpAnswer {
    long status = 0;
    std::string contentType;
    std::string body;
};

class CurlSession {
public:
    explicit CurlSession(const DicomWebSettings& settings);
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // A 2xx answer. Throws DicomWebError: a connection that failed, a
    // timeout, a refused certificate, an error or redirect status (naming
    // it and, for a redirect, where it points), an answer above the bound.
    HttpAnswer Exchange(const HttpCall& call);

    // The attempts the last Exchange made (1 without retries).
    int attempts() const { return attempts_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    DicomWebSettings settings_;
    int attempts_ = 0;
};

}  // namespace lesion::host

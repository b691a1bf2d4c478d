// How to reach a DICOMweb archive: its address, the credentials sent to it,
// the trust of its certificate, and the bounds of every exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace lesion::host {

struct DicomWebCredentials {
    enum class Scheme { kNone, kBasic, kBearer };
    Scheme scheme = Scheme::kNone;
    std::string user;      // kBasic
    std::string password;  // kBasic
    std::string token;     // kBearer
};

struct DicomWebSettings {
    // The service's root, e.g. https://pacs.example.org/dicom-web (a
    // trailing slash is dropped). http or https, no credentials in it.
    std::string url;
    DicomWebCredentials credentials;
    // A file of CA certificates (PEM) that the archive's certificate must
    // chain to; empty: the system's store. Verification is always on.
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    // One exchange from the request to the answer's last byte.
    std::chrono::milliseconds timeout{120000};
    // Further attempts after an error status 500, 502, 503 or 504, a
    // refused or broken connection, or a timeout; the wait before each
    // doubles from retryDelay.
    int retries = 2;
    std::chrono::milliseconds retryDelay{500};
    // The largest answer accepted: a whole instance, and any other answer
    // (search results, a rendered picture, the archive's reply to a store).
    std::size_t maxInstanceBytes = std::size_t{512} << 20;
    std::size_t maxAnswerBytes = std::size_t{32} << 20;
};

}  // namespace lesion::host

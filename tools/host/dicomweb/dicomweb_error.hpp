// Why an exchange with a DICOMweb archive failed. The message is one line
// that names the request and, when the archive answered, its status.
#pragma once

#include <string>

#include "input_error.hpp"

namespace lesion::host {

enum class DicomWebFailure {
    kAddress,     // the archive's address or a UID given is not usable
    kConnection,  // no connection, or it broke before the answer was complete
    kTimeout,     // the archive did not answer within the time allowed
    kTls,         // the archive's certificate was not accepted
    kStatus,      // the archive answered with an error status (4xx, 5xx)
    kRedirect,    // the archive answered with a redirect, which is not followed
    kTooLarge,    // the answer is larger than allowed (declared or sent)
    kBadAnswer    // the answer is not what was asked for (type, multipart, JSON)
};

class DicomWebError : public InputError {
public:
    DicomWebError(DicomWebFailure failure, const std::string& message, long status = 0)
        : InputError(message), failure_(failure), status_(status) {}
    DicomWebFailure failure() const { return failure_; }
    // The HTTP status the archive answered, 0 when it did not answer.
    long status() const { return status_; }

private:
    DicomWebFailure failure_;
    long status_;
};

}  // namespace lesion::host

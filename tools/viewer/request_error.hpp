// A request the viewer refuses: an HTTP status (4xx) and a message for the
// user, sent as {"error": MESSAGE}.
#pragma once

#include <stdexcept>
#include <string>

namespace lesion::viewer {

class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), status_(status), message_(message) {}
    int status() const { return status_; }
    // Whole: what() ends at a NUL, which a quoted part of the request may hold.
    const std::string& message() const { return message_; }

private:
    int status_;
    std::string message_;
};

}  // namespace lesion::viewer

// A request the viewer refuses: an HTTP status (4xx) and a message for the
// user, sent as {"error": MESSAGE}.
#pragma once

#include <stdexcept>
#include <string>

namespace lesion::viewer {

class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace lesion::viewer

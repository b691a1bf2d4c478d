// The failure type of the host layer: bad input that the user can
// fix. The command line prints its message as one line on stderr; the viewer
// answers it with a 4xx status.
#pragma once

#include <stdexcept>
#include <string>

namespace lesion::host {

class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lesion::host

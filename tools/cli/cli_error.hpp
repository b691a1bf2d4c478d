// The one failure type of the command-line tool: bad input that the user can
// fix. Its message is printed as one line on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace lesion::cli {

class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lesion::cli

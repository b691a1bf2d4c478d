// The library's one exception type, for every subsystem.
#pragma once

#include <stdexcept>

namespace lesion {

// A failure the library detects itself (bad sizes, an empty region). The
// entry point turns it, like every other exception, into the result 0.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lesion

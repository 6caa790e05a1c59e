#pragma once
// A failure the encoder tool reports to the user as one line and then gives up:
// bad input, an unwritable output, a failing library.

#include <stdexcept>
#include <string>

namespace quorvel {

class EncodeError : public std::runtime_error {
  public:
    explicit EncodeError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quorvel

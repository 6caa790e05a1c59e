#pragma once
// The word that opens and closes the hidden service panel, typed letter by
// letter into the "Monitor" check box. A wrong letter drops everything typed so
// far, itself included, even when it is the word's first letter.

#include <string>

namespace quorvel {

constexpr const char* kServiceWord = "kelvaro";

class TServiceKeyWord {
  public:
    // Takes one typed character; true when it completes the word, which then
    // starts afresh.
    bool Feed(char key);

    const std::string& Typed() const { return typed_; }

  private:
    std::string typed_;
};

}  // namespace quorvel

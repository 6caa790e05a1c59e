#pragma once
// Text from outside (a file name, a line of a file) made safe to print on a
// terminal: control characters and bytes that are no UTF-8 become \xNN, so
// that a message stays on one line and cannot move the cursor or change the
// terminal's state. Printable UTF-8, other scripts included, stays as it is.

#include <string>

namespace quorvel {

std::string PrintableText(const std::string& text);

}  // namespace quorvel

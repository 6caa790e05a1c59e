#pragma once
// Reading a number typed with at most one decimal ("86", "86.5", "86.50") as a
// whole count of tenths, worked out on the digits themselves so that no binary
// fraction can put a value on the wrong side of a step or of a range's end.

#include <string>

namespace quorvel {

// The tenths in `text`, from 0 to maxTenths. False with a short reason
// ("is not a number", "is finer than a step of 0.1", "is out of range").
bool ParseDecimalTenths(const std::string& text, int maxTenths, int& tenths, std::string& why);

}  // namespace quorvel

#pragma once
// The texts of the two value labels beside the sliders. Digits are plain ASCII
// without grouping; only the decimal separator follows the user's locale.

#include <string>

namespace quorvel {

// The buffer time that a BufferBar position gives, in milliseconds, with one
// decimal ("0.0": tie away from zero), then " mS.". The position is taken in
// whole 4-byte frames of which five make 20 bytes, as the rings are built.
std::string BufferTimeText(int position, const std::string& decimalSeparator);

// The 38 kHz level of a Vol38k position in percent (Level38kPercentFromPosition,
// the number the tools' --level38k takes) in the shortest general form (no
// trailing zeros, no exponent, up to 15 significant digits), then " %".
std::string LevelText(int position, const std::string& decimalSeparator);

}  // namespace quorvel

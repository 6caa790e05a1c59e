#include "window/LabelFormats.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "signal/ChainParams.h"

namespace quorvel {
namespace {

// 768 bytes are one millisecond of 16-bit stereo at 192 kHz.
constexpr int64_t kBytesPerMillisecond = 768;

std::string ReplaceDecimalPoint(std::string text, const std::string& separator) {
    std::size_t point = text.find('.');
    if (point != std::string::npos) {
        text.replace(point, 1, separator);
    }
    return text;
}

}  // namespace

std::string BufferTimeText(int position, const std::string& decimalSeparator) {
    // Whole bytes the rings use: P div 5 div 4 * 20.
    int64_t bytes = int64_t(position) / 5 / 4 * 20;
    // Tenths of a millisecond, rounded on the exact quotient, a tie away from zero.
    int64_t doubled = bytes * 10 * 2;
    int64_t tenths = (std::llabs(doubled) + kBytesPerMillisecond) / (2 * kBytesPerMillisecond);
    bool negative = bytes < 0 && tenths != 0;
    std::string text = (negative ? "-" : "") + std::to_string(tenths / 10) + decimalSeparator +
                       std::to_string(tenths % 10);
    return text + " mS.";
}

std::string LevelText(int position, const std::string& decimalSeparator) {
    // to_chars, unlike printf, ignores the C library's locale: the separator
    // is put in from the user's locale alone.
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits,
                                Level38kPercentFromPosition(position), std::chars_format::general,
                                15);
    return ReplaceDecimalPoint(std::string(digits, result.ptr), decimalSeparator) + " %";
}

}  // namespace quorvel

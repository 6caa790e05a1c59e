#pragma once
// Text as RDS sends it: one byte per character from the RDS character table
// (the basic table, E.1 of IEC 62106), read from UTF-8. A character the table
// lacks, or a byte that is no valid UTF-8, becomes a space.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

constexpr uint8_t kRdsSpace = 0x20;
constexpr uint8_t kRdsEndOfText = 0x0D;  // ends a RadioText shorter than 64

// Every character of `utf8` as its table byte.
std::vector<uint8_t> RdsCharacters(const std::string& utf8);

// The character a table byte stands for, as UTF-8 ("" for a byte with none).
std::string RdsCharacterUtf8(uint8_t code);

// The programme service name: the first 8 characters, padded with spaces.
std::array<uint8_t, 8> RdsServiceName(const std::string& utf8);

// The RadioText: up to 64 characters. Trailing spaces are dropped; a shorter
// text is ended with kRdsEndOfText, and Length counts the characters to send
// (the end mark included, rounded up to whole 4-character segments, the rest
// of the segment padded with spaces).
struct TRdsRadioText {
    std::array<uint8_t, 64> Characters{};
    uint8_t Length = 0;  // 0 for no text at all: nothing to send
    bool operator==(const TRdsRadioText&) const = default;
};
TRdsRadioText RdsRadioText(const std::string& utf8);

}  // namespace quorvel

#pragma once
// RDS groups: four 16-bit information words, each sent with a 10-bit
// checkword plus its block's offset word (26 bits a block, 104 a group), and
// the order in which the encoder sends them.

#include <array>
#include <cstdint>

#include "signal/RdsParams.h"

namespace quorvel {

// Offset words of blocks A, B, C and D (C' is for version B groups, unused here).
constexpr std::array<uint16_t, 4> kRdsOffsetWords = {0x0FC, 0x198, 0x168, 0x1B4};
constexpr uint16_t kRdsOffsetCPrime = 0x350;

// The 10-bit checkword of an information word: the remainder of
// info * x^10 divided by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
uint16_t RdsCheckword(uint16_t info);

// Information word and offset as the 26 bits a block sends, first bit in bit 25.
uint32_t RdsBlockBits(uint16_t info, uint16_t offset);

struct TRdsGroup {
    std::array<uint16_t, 4> Blocks{};  // A (PI), B, C, D
    bool operator==(const TRdsGroup&) const = default;
};

// 0A: basic tuning and switching; segment 0 .. 3 carries two PS characters
// and one decoder-identification bit (the stereo bit with segment 3), and
// pair `afPair` of the AF list's codes.
TRdsGroup RdsGroup0A(const TRdsContent& content, int segment, int afPair = 0);
// 1A, variant 0: the extended country code (no paging, no programme item number).
TRdsGroup RdsGroup1A(const TRdsContent& content);
// 2A: RadioText, four characters a segment, 0 .. 15.
TRdsGroup RdsGroup2A(const TRdsContent& content, int segment);
// 3A: the announcement that group 11A carries RadioText+ (AID 0x4BD7).
TRdsGroup RdsGroup3A(const TRdsContent& content);
// 4A: clock time and date.
TRdsGroup RdsGroup4A(const TRdsContent& content, const TRdsClock& clock);
// 11A: the RadioText+ tags of the text on air, with the running and toggle bits.
TRdsGroup RdsGroup11A(const TRdsContent& content);

// The sending order: 0A and 2A take turns (0A alone while there is no text),
// so a receiver has the name after 8 groups (0.7 s) and a whole 64-character
// text after 32 (2.8 s). With clock time on, a 4A group goes out in place of
// the next one whenever a new minute has been published; never as the first
// group after the subcarrier starts, which receivers lose while they find the
// group boundaries.
//
// The groups beyond these, the RadioText+ tags and their announcement and the
// extended country code, take every fourth group while any is on, in the
// turn 11A, 3A, 11A, 1A (a turn whose group is off passes to the next): the
// tags go out every 0.7 s with everything on. With none of them on the order
// is the one above, group for group.
struct TRdsGroupSequence {
    bool Starting = true;  // the next group is the first since the subcarrier started
    int PsSegment = 0;
    int RtSegment = 0;
    bool TextTurn = false;
    uint64_t ClockSent = 0;  // the packed minute last sent
    bool TextFlag = false;   // the A/B flag of the text being sent: a new text starts at segment 0
    int AfPair = 0;          // the pair of AF codes the next 0A group carries
    int SinceExtra = 0;      // groups since the last of the further groups
    int ExtraTurn = 0;
    uint32_t TextsSent = 0;  // how often the last segment of a RadioText went out

    TRdsGroup Next(const TRdsContent& content, uint64_t clockWord);
    // The subcarrier starts (again): the next group is a first one.
    void Restart() { Starting = true; }

  private:
    TRdsGroup NextExtra(const TRdsContent& content);
};

}  // namespace quorvel

#include "signal/RdsGroups.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr int kGroupsPerExtra = 4;  // one in so many is one of the further groups
constexpr bool kMusic = true;   // the music/speech switch: music
constexpr bool kStereo = true;  // the decoder-identification bit d0: stereo

// Block B's common start: group type, version A, TP and PTY.
uint16_t BlockBHead(int groupType, const TRdsContent& c) {
    return static_cast<uint16_t>((groupType << 12) | (c.Tp ? 1 << 10 : 0) | ((c.Pty & 31) << 5));
}

// Pairs of AF codes in the list; a content read before any was published has none.
int AfPairs(const TRdsContent& c) {
    const int pairs = std::min<int>(c.AfCodeCount, static_cast<int>(c.AfCodes.size())) / 2;
    return pairs > 0 ? pairs : 1;
}

}  // namespace

uint16_t RdsCheckword(uint16_t info) {
    uint32_t remainder = uint32_t{info} << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (remainder & (1u << bit))
            remainder ^= kGenerator << (bit - 10);
    return static_cast<uint16_t>(remainder);
}

uint32_t RdsBlockBits(uint16_t info, uint16_t offset) {
    return (uint32_t{info} << 10) | ((RdsCheckword(info) ^ offset) & 0x3FF);
}

TRdsGroup RdsGroup0A(const TRdsContent& c, int segment, int afPair) {
    const bool identification = segment == 3 && kStereo;  // segments 0..2 carry d3..d1, all 0
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(0, c) | (c.Ta ? 1 << 4 : 0) |
                                        (kMusic ? 1 << 3 : 0) | (identification ? 1 << 2 : 0) |
                                        (segment & 3));
    const int pair = afPair % AfPairs(c);
    g.Blocks[2] = static_cast<uint16_t>((c.AfCodes[2 * pair] << 8) | c.AfCodes[2 * pair + 1]);
    g.Blocks[3] = static_cast<uint16_t>((c.Ps[2 * segment] << 8) | c.Ps[2 * segment + 1]);
    return g;
}

TRdsGroup RdsGroup2A(const TRdsContent& c, int segment) {
    const auto& t = c.Rt.Characters;
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(2, c) | (c.RtAbFlag ? 1 << 4 : 0) |
                                        (segment & 15));
    g.Blocks[2] = static_cast<uint16_t>((t[4 * segment] << 8) | t[4 * segment + 1]);
    g.Blocks[3] = static_cast<uint16_t>((t[4 * segment + 2] << 8) | t[4 * segment + 3]);
    return g;
}

TRdsGroup RdsGroup1A(const TRdsContent& c) {
    constexpr uint16_t kVariantEcc = 0 << 12;  // link actuator 0, variant 0, paging 0
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = BlockBHead(1, c);  // radio paging codes 0: no paging
    g.Blocks[2] = static_cast<uint16_t>(kVariantEcc | c.Ecc);
    g.Blocks[3] = 0;  // programme item number: none
    return g;
}

TRdsGroup RdsGroup3A(const TRdsContent& c) {
    constexpr uint16_t kApplicationGroup11A = (11 << 1) | 0;
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(3, c) | kApplicationGroup11A);
    g.Blocks[2] = 0;  // the application's message: template 0, no flags
    g.Blocks[3] = kRtPlusAid;
    return g;
}

// Block B ends with the toggle and running bits and the first content
// type's upper 3 bits; block C holds its lower 3, the first tag's start and
// length markers (6 bits each) and the second type's top bit; block D the
// second type's lower 5 bits, its start (6) and length marker (5).
TRdsGroup RdsGroup11A(const TRdsContent& c) {
    const TRdsRtPlusItem& item = c.RtPlusItem;
    const TRdsRtPlusTag& first = item.Tags[0];
    const TRdsRtPlusTag& second = item.Tags[1];
    // A length marker counts the characters after the first one.
    const unsigned firstMarker = first.Length > 0 ? first.Length - 1u : 0u;
    const unsigned secondMarker = second.Length > 0 ? second.Length - 1u : 0u;
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(11, c) | (c.RtPlusToggle ? 1 << 4 : 0) |
                                        (item.Running ? 1 << 3 : 0) | ((first.Type >> 3) & 7));
    g.Blocks[2] = static_cast<uint16_t>(((first.Type & 7) << 13) | ((first.Start & 63) << 7) |
                                        ((firstMarker & 63) << 1) | ((second.Type >> 5) & 1));
    g.Blocks[3] = static_cast<uint16_t>(((second.Type & 31) << 11) | ((second.Start & 63) << 5) |
                                        (secondMarker & 31));
    return g;
}

TRdsGroup RdsGroup4A(const TRdsContent& c, const TRdsClock& clock) {
    const uint32_t mjd = clock.Mjd & 0x1FFFF;
    const int offset = clock.OffsetHalfHours;
    const uint16_t offsetBits =
        static_cast<uint16_t>((offset < 0 ? 1 << 5 : 0) | ((offset < 0 ? -offset : offset) & 31));
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(4, c) | (mjd >> 15));
    g.Blocks[2] = static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | ((clock.Hour >> 4) & 1));
    g.Blocks[3] = static_cast<uint16_t>(((clock.Hour & 15) << 12) | ((clock.Minute & 63) << 6) |
                                        offsetBits);
    return g;
}

TRdsGroup TRdsGroupSequence::Next(const TRdsContent& content, uint64_t clockWord) {
    const bool first = Starting;
    Starting = false;
    if (!first && content.Ct && clockWord != 0 && clockWord != ClockSent) {
        ClockSent = clockWord;
        return RdsGroup4A(content, UnpackRdsClock(clockWord));
    }
    const bool anyExtra = content.RtPlus || content.Ecc != 0;
    if (!anyExtra) {
        SinceExtra = 0;
    } else if (!first && ++SinceExtra >= kGroupsPerExtra) {
        SinceExtra = 0;
        return NextExtra(content);
    }
    if (content.RtAbFlag != TextFlag) {
        TextFlag = content.RtAbFlag;
        RtSegment = 0;
    }
    const int textSegments = content.Rt.Length / 4;
    if (TextTurn && textSegments > 0) {
        TextTurn = false;
        if (RtSegment >= textSegments)
            RtSegment = 0;
        const TRdsGroup group = RdsGroup2A(content, RtSegment++);
        if (RtSegment == textSegments)
            ++TextsSent;
        return group;
    }
    TextTurn = true;
    const TRdsGroup group = RdsGroup0A(content, PsSegment, AfPair);
    PsSegment = (PsSegment + 1) % 4;
    AfPair = (AfPair + 1) % AfPairs(content);
    return group;
}

TRdsGroup TRdsGroupSequence::NextExtra(const TRdsContent& content) {
    enum TExtra { exTags, exAnnouncement, exCountry };
    constexpr TExtra kTurns[] = {exTags, exAnnouncement, exTags, exCountry};
    constexpr int kTurnCount = sizeof kTurns / sizeof kTurns[0];
    for (int tried = 0; tried < kTurnCount; ++tried) {
        const TExtra extra = kTurns[ExtraTurn];
        ExtraTurn = (ExtraTurn + 1) % kTurnCount;
        if (extra == exTags && content.RtPlus)
            return RdsGroup11A(content);
        if (extra == exAnnouncement && content.RtPlus)
            return RdsGroup3A(content);
        if (extra == exCountry && content.Ecc != 0)
            break;
    }
    return RdsGroup1A(content);
}

}  // namespace quorvel

#include "signal/RdsGroups.h"

namespace quorvel {

namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr uint16_t kNoAlternativeFrequencies = 0xE0CD;  // "no AF" code, then the filler code
constexpr bool kMusic = true;   // the music/speech switch: music
constexpr bool kStereo = true;  // the decoder-identification bit d0: stereo

// Block B's common start: group type, version A, TP and PTY.
uint16_t BlockBHead(int groupType, const TRdsContent& c) {
    return static_cast<uint16_t>((groupType << 12) | (c.Tp ? 1 << 10 : 0) | ((c.Pty & 31) << 5));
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

TRdsGroup RdsGroup0A(const TRdsContent& c, int segment) {
    const bool identification = segment == 3 && kStereo;  // segments 0..2 carry d3..d1, all 0
    TRdsGroup g;
    g.Blocks[0] = c.Pi;
    g.Blocks[1] = static_cast<uint16_t>(BlockBHead(0, c) | (c.Ta ? 1 << 4 : 0) |
                                        (kMusic ? 1 << 3 : 0) | (identification ? 1 << 2 : 0) |
                                        (segment & 3));
    g.Blocks[2] = kNoAlternativeFrequencies;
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
    if (content.RtAbFlag != TextFlag) {
        TextFlag = content.RtAbFlag;
        RtSegment = 0;
    }
    const int textSegments = content.Rt.Length / 4;
    if (TextTurn && textSegments > 0) {
        TextTurn = false;
        if (RtSegment >= textSegments)
            RtSegment = 0;
        return RdsGroup2A(content, RtSegment++);
    }
    TextTurn = true;
    const TRdsGroup group = RdsGroup0A(content, PsSegment);
    PsSegment = (PsSegment + 1) % 4;
    return group;
}

}  // namespace quorvel

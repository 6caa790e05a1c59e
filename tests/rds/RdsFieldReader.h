#pragma once
// The RDS receiver's last step: the fields a radio shows, from each whole
// group (0A/0B basics, name and AF list, 1A country code, 2A/2B RadioText,
// 3A announcements, 4A clock time, 11A RadioText+ when announced).

#include <array>
#include <string>
#include <vector>

#include "tests/rds/RdsDecoder.h"

namespace quorvel::test {

// Reads the fields from each whole group, as a radio would.
class TRdsFieldReader {
  public:
    explicit TRdsFieldReader(TRdsDecoded& result) : Result(result) {}

    void Read(const TRdsGroup& g) {
        Result.Pi = g.Blocks[rbA];
        const uint16_t b = g.Blocks[rbB];
        Result.Tp = (b >> 10) & 1;
        Result.Pty = static_cast<uint8_t>((b >> 5) & 31);
        ++Result.GroupTypeCounts[2 * g.Type + g.VersionB];
        if (g.Type == 0)
            ReadBasics(g);
        else if (g.Type == 2)
            ReadRadioText(g);
        else if (g.Type == 4 && !g.VersionB)
            ReadClock(g);
        else if (g.Type == 1 && !g.VersionB)
            ReadCountry(g);
        else if (g.Type == 3 && !g.VersionB)
            Result.OdaAids[g.Blocks[rbB] & 31] = g.Blocks[rbD];
        else if (g.Type == 11 && !g.VersionB && Result.OdaAids[22] == kRtPlusAid)
            ReadRtPlus(g);
    }

  private:
    static constexpr uint16_t kRtPlusAid = 0x4BD7;

    // Method A: a count code (224 + N) begins a list of N; every code 1 ..
    // 204 after it is one frequency; 205 fills.
    void ReadAlternativeFrequencies(uint16_t c) {
        for (const int code : {c >> 8, c & 0xFF}) {
            if (code == 224) {
                Result.NoAf = true;
                AfExpected = 0;
            } else if (code > 224 && code <= 249) {
                AfExpected = code - 224;
                AfList.clear();
            } else if (code >= 1 && code <= 204 && AfExpected > 0) {
                AfList.push_back(code + 875);
                if (static_cast<int>(AfList.size()) == AfExpected) {
                    if (Result.AfLists.empty() || Result.AfLists.back() != AfList)
                        Result.AfLists.push_back(AfList);
                    AfExpected = 0;
                }
            }
        }
    }

    void ReadCountry(const TRdsGroup& g) {
        const uint16_t c = g.Blocks[rbC];
        if (((c >> 12) & 7) == 0)
            Result.Ecc = static_cast<uint8_t>(c & 0xFF);
    }

    void ReadRtPlus(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB], c = g.Blocks[rbC], d = g.Blocks[rbD];
        TRdsRtPlusTags t;
        t.Toggle = (b >> 4) & 1;
        t.Running = (b >> 3) & 1;
        t.Types[0] = ((b & 7) << 3) | (c >> 13);
        t.Starts[0] = (c >> 7) & 63;
        t.Lengths[0] = ((c >> 1) & 63) + 1;
        t.Types[1] = ((c & 1) << 5) | (d >> 11);
        t.Starts[1] = (d >> 5) & 63;
        t.Lengths[1] = (d & 31) + 1;
        t.Sample = g.StartSample;
        if (Result.RtPlus.empty() || !(Result.RtPlus.back() == t))
            Result.RtPlus.push_back(t);
    }

    void ReadBasics(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB], d = g.Blocks[rbD];
        if (!g.VersionB)
            ReadAlternativeFrequencies(g.Blocks[rbC]);
        Result.Ta = (b >> 4) & 1;
        Result.MusicSpeech = (b >> 3) & 1;
        const int address = b & 3;
        // Segment address 0 carries d3, address 3 carries d0.
        Result.DecoderInformation[3 - address] = ((b >> 2) & 1) != 0;
        const uint8_t first = static_cast<uint8_t>(d >> 8), second = static_cast<uint8_t>(d);
        uint8_t& slotFirst = Result.Ps[2 * address];
        uint8_t& slotSecond = Result.Ps[2 * address + 1];
        // A segment that differs starts a new name: the other segments must come again.
        if ((PsSegments & (1u << address)) && (slotFirst != first || slotSecond != second))
            PsSegments = 0;
        slotFirst = first;
        slotSecond = second;
        PsSegments |= 1u << address;
        if (PsSegments == 0xF) {
            const std::string name = Result.PsText();
            if (Result.ServiceNames.empty() || Result.ServiceNames.back().Bytes != name)
                Result.ServiceNames.push_back({name, false, g.StartSample});
        }
    }

    void ReadRadioText(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB];
        const bool ab = (b >> 4) & 1;
        const int address = b & 15;
        if (!RtStarted || ab != RtFlag) {
            RtBuffer.fill(' ');
            RtSegments = 0;
            RtFlag = ab;
            RtStarted = true;
            RtReported = false;
        }
        const int width = g.VersionB ? 2 : 4;
        uint8_t chars[4];
        int count = 0;
        if (!g.VersionB) {
            chars[count++] = static_cast<uint8_t>(g.Blocks[rbC] >> 8);
            chars[count++] = static_cast<uint8_t>(g.Blocks[rbC]);
        }
        chars[count++] = static_cast<uint8_t>(g.Blocks[rbD] >> 8);
        chars[count++] = static_cast<uint8_t>(g.Blocks[rbD]);
        bool changed = false;
        for (int i = 0; i < width; ++i) changed |= RtBuffer[width * address + i] != chars[i];
        // A segment that changes without a new A/B flag still starts the text afresh.
        if ((RtSegments & (1u << address)) && changed) {
            RtSegments = 0;
            RtReported = false;
        }
        for (int i = 0; i < width; ++i) RtBuffer[width * address + i] = static_cast<char>(chars[i]);
        RtSegments |= 1u << address;
        RtWidth = width;
        CheckRadioTextComplete(g.StartSample);
    }

    void CheckRadioTextComplete(size_t sample) {
        const int segments = 64 / RtWidth > 16 ? 16 : 64 / RtWidth;
        const int length = RtWidth * segments;
        int needed = segments;  // segments up to the one holding the end mark
        for (int s = 0; s < segments; ++s) {
            if (!(RtSegments & (1u << s)))
                continue;
            bool hasEnd = false;
            for (int i = 0; i < RtWidth; ++i) hasEnd |= RtBuffer[RtWidth * s + i] == '\r';
            if (hasEnd) {
                needed = s + 1;
                break;
            }
        }
        for (int s = 0; s < needed; ++s) {
            if (!(RtSegments & (1u << s)))
                return;
        }
        std::string text(RtBuffer.begin(), RtBuffer.begin() + length);
        const size_t end = text.find('\r');
        if (end != std::string::npos)
            text.resize(end);
        Result.Rt = text;
        Result.RtAbFlag = RtFlag;
        if (!RtReported) {
            Result.RadioTexts.push_back({text, RtFlag, sample});
            RtReported = true;
        }
    }

    void ReadClock(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB], c = g.Blocks[rbC], d = g.Blocks[rbD];
        TRdsClockTime t;
        t.Mjd = (static_cast<uint32_t>(b & 3) << 15) | (c >> 1);
        t.Hour = ((c & 1) << 4) | (d >> 12);
        t.Minute = (d >> 6) & 0x3F;
        const int halfHours = d & 0x1F;
        t.OffsetHalfHours = (d & 0x20) ? -halfHours : halfHours;
        t.Sample = g.StartSample;
        Result.Clocks.push_back(t);
    }

    TRdsDecoded& Result;
    int AfExpected = 0;
    std::vector<int> AfList;
    unsigned PsSegments = 0;
    std::array<char, 64> RtBuffer{};
    unsigned RtSegments = 0;
    int RtWidth = 4;
    bool RtFlag = false, RtStarted = false, RtReported = false;
};

// Collects the four blocks of each group in order; a group with a bad or

}  // namespace quorvel::test

#pragma once
// The RDS content the encoder sends, shared between the thread that sets it
// (the window, a tool's main loop) and the notification thread that runs the
// encoder.
//
// The content is many fields that only make sense together (a PI with its
// name, a text with its A/B flag), so it is published under a sequence count:
// the writer makes the count odd, stores the fields (atomics, with release) and
// makes it even again; the encoder copies the fields at the start of each group and
// keeps the copy only when the count was even and unchanged across the copy,
// else it sends the group from its previous copy. It never waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "signal/RdsRtPlus.h"
#include "signal/RdsSettings.h"
#include "signal/RdsText.h"

namespace quorvel {

constexpr uint8_t kRdsNoAf = 224;      // the count code of an empty list
constexpr uint8_t kRdsAfFiller = 205;  // fills the last pair

// A frequency in MHz x 10 (87.6 .. 107.9) as its AF code, 1 .. 204.
constexpr uint8_t RdsAfCode(int tenths) {
    return static_cast<uint8_t>(tenths - 875);
}

// One group's worth of content, as the encoder's own copy holds it.
struct TRdsContent {
    bool On = false;
    uint16_t Pi = 0;
    uint8_t Pty = 0;
    bool Tp = false, Ta = false, Ct = false;
    std::array<uint8_t, 8> Ps{};
    TRdsRadioText Rt;
    bool RtAbFlag = false;  // toggled whenever the text changes
    float Level = 0.0f;     // peak amplitude of the subcarrier, full scale 1.0
    // The AF list as method A sends it, two codes a 0A group: the count code
    // (224 + frequencies), the frequencies, the filler code to make pairs.
    // No list: the pair "no AF", filler.
    std::array<uint8_t, 26> AfCodes{kRdsNoAf, kRdsAfFiller};
    uint8_t AfCodeCount = 2;
    uint8_t Ecc = 0;  // 0: no 1A group
    bool RtPlus = false;
    TRdsRtPlusItem RtPlusItem;
    bool RtPlusToggle = false;  // turns whenever a new item starts running
    bool operator==(const TRdsContent&) const = default;
};

// The clock time of one minute as the 4A group carries it: the UTC date as a
// modified Julian day, hour and minute, and the local offset in half hours.
struct TRdsClock {
    uint32_t Mjd = 0;
    uint8_t Hour = 0, Minute = 0;
    int8_t OffsetHalfHours = 0;
    bool operator==(const TRdsClock&) const = default;
};
TRdsClock RdsClockAt(std::time_t utc, int localOffsetSeconds);

// Control thread only. Publishes the settings with `radioText` as the text
// (the settings' Rt, or what their RtFile holds); toggles the A/B flag when the
// text differs from the one published before. RDS off: the encoder finishes
// the symbol it is sending and adds nothing more.
void PublishRds(const TRdsSettings& settings, const std::string& radioText);

// Control thread only. The next PublishRds turns the A/B flag even when its
// text is the one on air: receivers clear their display and show the text
// afresh (a control protocol can ask for it).
void RestartRdsText();

// Control thread only. The minute `utc` falls in, with the local offset of
// the system's time zone then; the encoder sends a 4A group at the next group
// after the minute changes (and only while Ct is on). Call it at least once a
// second; calling more often is harmless.
void PublishRdsClock(std::time_t utc);
// The same with a given local offset (tools and tests).
void PublishRdsClock(std::time_t utc, int localOffsetSeconds);

// Control thread only. The minute `utc` falls in, to go on air at the minute
// edge: the encoder sends its 4A group so that the group ends as near as it
// can to stage frame `edgeFrame` (the frame count RdsStageFrame gives), within
// half a group (44 ms). Publish it ahead of the edge; 0 sends it at the next
// group, like PublishRdsClock.
void PublishRdsClockAtEdge(std::time_t utc, uint64_t edgeFrame);
void PublishRdsClockAtEdge(std::time_t utc, int localOffsetSeconds, uint64_t edgeFrame);

// The encoder's side: copies the content when a consistent one is there.
bool ReadRdsContent(TRdsContent& content);
// The latest published minute, packed; 0 before any.
uint64_t ReadRdsClockWord();
TRdsClock UnpackRdsClock(uint64_t word);
// The latest published minute with the stage frame it is due at (0: at once).
struct TRdsClockDue {
    uint64_t Word = 0;
    uint64_t EdgeFrame = 0;
};
TRdsClockDue ReadRdsClockDue();

// For tests and tools: RDS off, nothing published, the flag at A, as at program start.
void ResetRdsParams();

}  // namespace quorvel

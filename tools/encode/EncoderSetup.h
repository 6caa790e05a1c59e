#pragma once
// Puts the process-wide encoder state where the live program has it when its
// window has opened with the given settings and a stream has just started.

#include <cstdint>
#include <ctime>
#include <string>

#include "tools/encode/Options.h"

namespace quorvel {

// Frames per encoder call: the live program's buffer at its default size.
constexpr uint32_t kBlockFrames = 9600;

// Filter states zero, carrier tables freshly built at the chosen precision
// (the first frame takes entry 0), the coefficient set stored, level and stage
// flags published, cut-off coefficients stored and readings restarted, NumSam =
// kBlockFrames; RDS published with `radioText` as its text when on, else off.
void PrepareEncoder(const EncodeOptions& options, const std::string& radioText);

// The wall-clock time to the nanosecond: the moment the output's first frame
// is taken to go on air.
struct TOnAirStart {
    std::time_t Seconds = 0;
    long Nanoseconds = 0;  // 0 .. 999999999
};
TOnAirStart OnAirStartNow();

// For --rds-ct: the clock as it will be when the output frame `position`
// (192000 a second) is on air, if the output is played from `start` on.
// Called before each block. The minute under way goes out at once (a receiver
// has the time within the first second); from a quarter of a second before each
// minute edge, the next minute is published with the edge's frame, so that
// its 4A group ends on the edge (within 44 ms, half a group).
void PublishRdsClockAtPosition(const TOnAirStart& start, int64_t position);

// The text the encoder sends: the first line of the RadioText file when the
// settings name one, read once (a file being encoded has no "while streaming"),
// else the RadioText option. False with a one-line reason when RDS is on and
// the file cannot be read.
bool ResolveRadioText(const TRdsSettings& settings, std::string& text, std::string& error);

// Frees the carrier tables.
void ReleaseEncoder();

}  // namespace quorvel

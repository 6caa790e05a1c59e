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

// For --rds-ct: the clock as it will be when the output frame `position`
// (192000 a second) is on air, if the output is played from `start` on.
// Called before each block, so every minute the output spans gets its 4A group.
void PublishRdsClockAtPosition(std::time_t start, int64_t position);

// The text the encoder sends: the first line of the RadioText file when the
// settings name one, read once (a file being encoded has no "while streaming"),
// else the RadioText option. False with a one-line reason when RDS is on and
// the file cannot be read.
bool ResolveRadioText(const TRdsSettings& settings, std::string& text, std::string& error);

// Frees the carrier tables.
void ReleaseEncoder();

}  // namespace quorvel

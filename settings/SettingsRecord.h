#pragma once
// The eleven settings the window keeps in its file ("Settings" section), read
// and written in one place, so that the window and quorvel-run read any file
// alike.

#include <string>

#include "settings/ProfileFile.h"
#include "signal/ChainParams.h"

namespace quorvel {

// The buffer slider's range (the 38 kHz slider's is kLevel38kPositionMax);
// a stored value outside is limited to it.
constexpr int kBufferSizeMin = 768;
constexpr int kBufferSizeMax = 768000;

struct TSettingsRecord {
    int Top = 100;  // the window's outer frame, screen pixels
    int Left = 100;
    std::string InputDevice;  // entry text of the list; empty: none remembered
    std::string OutputDevice;
    int BufferSize = 192000;  // buffer slider position
    int Level38k = 1000;      // 38 kHz slider position
    bool PreEmphasis = true;
    bool PreEmphasis50us = true;  // false: 75 us
    bool Clipper = true;
    bool CutOff = true;
    bool OutputPeak = true;  // the "Monitor" box
};

// The file's settings over `defaults`: a key that is missing or not of its
// type keeps the default; the slider positions are limited to their ranges.
TSettingsRecord ReadSettingsRecord(const TProfileFile& file, const TSettingsRecord& defaults);

// Writes the keys in their order; stops at the first key that cannot be
// written (false). Inside a record (TProfileFile::BeginRecord) they reach the
// disk together with the record's other keys.
bool WriteSettingsRecord(TProfileFile& file, const TSettingsRecord& settings);

}  // namespace quorvel

#pragma once
// The encoder's settings for a run from the terminal: the window's settings file
// ("Settings" section, the window's eleven keys), then the command line on top.

#include <string>

namespace quorvel {

struct TRunSettings {
    int Top = 100;  // read for completeness; a terminal has no window
    int Left = 100;
    std::string InputDevice;  // entry text; empty: none remembered
    std::string OutputDevice;
    int BufferSize = 192000;  // buffer slider, 768 .. 768000
    int Level38k = 1000;      // 38 kHz slider, 0 .. 2000
    bool PreEmphasis = true;
    bool PreEmphasis50us = true;  // false: 75 us
    bool Clipper = true;
    bool CutOff = true;
    bool OutputPeak = true;
};

constexpr int kBufferSizeMin = 768;
constexpr int kBufferSizeMax = 768000;
constexpr int kLevel38kMax = 2000;

// Reads the "Settings" section of the window's settings file over `settings`,
// with the window's own profile reader: a missing key or a value that is not of
// its type keeps the value given; the sliders are limited to their ranges.
// False, with a one-line reason in `error`, when the file cannot be read or
// holds a line that is neither a section, a key=value pair, a comment nor blank
// (the window would quietly use its defaults; a run from the terminal says so).
bool ReadSettingsFile(const std::string& path, TRunSettings& settings, std::string& error);

}  // namespace quorvel

#pragma once
// The two formats the encoder streams in, and variations of them, for the tests.

#include "engine/WaveDevice.h"

namespace quorvel::test {

// 2 x 16-bit PCM at 192000 Hz: what the encoder records.
inline TWaveFormat RecordFormat(uint32_t rate = 192000, uint16_t channels = 2) {
    TWaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// 2 x 32-bit float at 192000 Hz, extensible: what the encoder plays.
inline TWaveFormat PlayFormat(uint32_t rate = 192000, uint16_t channels = 2) {
    TWaveFormat f;
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 32;
    f.nBlockAlign = static_cast<uint16_t>(channels * 4);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 22;
    f.wValidBitsPerSample = 32;
    f.dwChannelMask = channels == 2 ? 3 : 4;
    f.SubFormat = WAVE_FORMAT_IEEE_FLOAT;
    return f;
}

}  // namespace quorvel::test

#pragma once
// The two formats the encoder streams in, and variations of them (other rates,
// other channel counts) for the tests.

#include "engine/AudioFormats.h"

namespace quorvel::test {

inline void Reshape(TWaveFormat& f, uint32_t rate, uint16_t channels) {
    f.nSamplesPerSec = rate;
    f.nChannels = channels;
    f.nBlockAlign = static_cast<uint16_t>(channels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
}

// 2 x 16-bit PCM at 192000 Hz: what the encoder records.
inline TWaveFormat RecordFormat(uint32_t rate = 192000, uint16_t channels = 2) {
    TWaveFormat f = MakeInputFormat();
    Reshape(f, rate, channels);
    return f;
}

// 2 x 32-bit float at 192000 Hz, extensible: what the encoder plays.
inline TWaveFormat PlayFormat(uint32_t rate = 192000, uint16_t channels = 2) {
    TWaveFormat f = MakeOutputFormat();
    Reshape(f, rate, channels);
    f.dwChannelMask = channels == 2 ? 3 : 4;
    return f;
}

}  // namespace quorvel::test

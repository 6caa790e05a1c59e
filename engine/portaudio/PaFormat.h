#pragma once
// Translation of a wave format record into what PortAudio needs to open a stream.

#include <cstdint>
#include <optional>

#include "engine/WaveDevice.h"

namespace quorvel {

// The sample formats the device layer moves; the values are PortAudio's.
constexpr unsigned long kPaFloat32 = 0x00000001;
constexpr unsigned long kPaInt32 = 0x00000002;
constexpr unsigned long kPaInt16 = 0x00000008;

struct TPaStreamFormat {
    int Channels = 0;
    unsigned long SampleFormat = 0;  // kPaFloat32, kPaInt32 or kPaInt16
    double SampleRate = 0.0;
    uint32_t BytesPerFrame = 0;
};

// Interleaved 16- or 32-bit integer PCM and 32-bit float, plain or extensible,
// 1 or 2 channels, with a consistent block alignment. Anything else has no
// stream form (nullopt), which the device layer answers with WAVERR_BADFORMAT.
std::optional<TPaStreamFormat> StreamFormatOf(const TWaveFormat& format);

}  // namespace quorvel

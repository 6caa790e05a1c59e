#include "engine/AudioFormats.h"

namespace quorvel {

namespace {
constexpr uint32_t kRate = 192000;
constexpr uint16_t kChannels = 2;
}  // namespace

TWaveFormat MakeInputFormat() {
    TWaveFormat format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = format.wBitsPerSample / 8 * kChannels;
    format.nAvgBytesPerSec = kRate * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

TWaveFormat MakeOutputFormat() {
    TWaveFormat format;
    format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 32;
    format.nBlockAlign = format.wBitsPerSample / 8 * kChannels;
    format.nAvgBytesPerSec = kRate * format.nBlockAlign;
    format.cbSize = 22;  // the extensible part counts
    format.wValidBitsPerSample = 32;
    format.dwChannelMask = 3;  // front left and front right
    format.SubFormat = WAVE_FORMAT_IEEE_FLOAT;
    return format;
}

}  // namespace quorvel

/*
 * Maps a wave format record to PortAudio stream settings through a chain of checks, where the
 * first failure yields nullopt. The encoding is settled first, since it and the bit width together
 * select the sample format. No state is kept between calls.
 */
#include "engine/portaudio/PaFormat.h"

#include <portaudio.h>

namespace quorvel {

// The header spells these values out without including portaudio.h, so a mismatch has to stop the
// build here.
static_assert(kPaFloat32 == paFloat32 && kPaInt32 == paInt32 && kPaInt16 == paInt16);

namespace {

// The sample encoding a format record names: its own tag, or for the extensible
// form the sub-format (which only counts when the extension is there).
std::optional<uint16_t> EncodingOf(const TWaveFormat& format) {
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return format.wFormatTag;
    if (format.cbSize < 22)
        return std::nullopt;
    // Zero counts as unstated and passes; 24 valid bits in a 32-bit container are refused.
    if (format.wValidBitsPerSample != 0 && format.wValidBitsPerSample != format.wBitsPerSample)
        return std::nullopt;
    return format.SubFormat;
}

std::optional<unsigned long> SampleFormatOf(uint16_t encoding, uint16_t bits) {
    if (encoding == WAVE_FORMAT_PCM && bits == 16)
        return kPaInt16;
    if (encoding == WAVE_FORMAT_PCM && bits == 32)
        return kPaInt32;
    if (encoding == WAVE_FORMAT_IEEE_FLOAT && bits == 32)
        return kPaFloat32;
    return std::nullopt;
}

}  // namespace

std::optional<TPaStreamFormat> StreamFormatOf(const TWaveFormat& format) {
    const auto encoding = EncodingOf(format);
    if (!encoding)
        return std::nullopt;
    const auto sampleFormat = SampleFormatOf(*encoding, format.wBitsPerSample);
    if (!sampleFormat)
        return std::nullopt;
    if (format.nChannels < 1 || format.nChannels > 2)
        return std::nullopt;
    if (format.nSamplesPerSec == 0)
        return std::nullopt;
    // The width is 16 or 32 by now, so the division is exact: 16-bit stereo gives 2 * 2 = 4.
    const uint32_t bytesPerFrame = format.nChannels * (format.wBitsPerSample / 8u);
    if (format.nBlockAlign != bytesPerFrame)
        return std::nullopt;

    TPaStreamFormat result;
    result.Channels = format.nChannels;
    result.SampleFormat = *sampleFormat;
    result.SampleRate = format.nSamplesPerSec;
    result.BytesPerFrame = bytesPerFrame;
    return result;
}

}  // namespace quorvel

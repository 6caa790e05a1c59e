/*
 * Pulls blocks from the source, encodes them and hands the result to the writer until the source
 * runs dry, then adds the peak readings to the summary.
 */
#include "tools/encode/EncodeRun.h"

#include <algorithm>
#include <vector>

#include "signal/BlockEncoder.h"
#include "signal/ChainParams.h"
#include "tools/encode/AudioSource.h"
#include "tools/encode/EncodeError.h"
#include "tools/encode/EncoderSetup.h"
#include "tools/encode/MpxWriter.h"

namespace quorvel {

EncodeSummary EncodeStream(AudioSource& source, MpxWriter& writer, const EncodeHooks& hooks) {
    std::vector<int16_t> input(2 * kBlockFrames);
    std::vector<float> output(2 * kBlockFrames);
    EncodeSummary summary;

    for (;;) {
        const size_t frames = source.Read(input.data(), kBlockFrames);
        if (frames == 0)
            break;
        // The buffer is reused, so after a short read its tail still holds the previous block's
        // samples. A full block leaves nothing to fill.
        std::fill(input.begin() + 2 * frames, input.end(), int16_t{0});
        if (hooks.BlockStarts)
            hooks.BlockStarts(summary.Frames);
        EncodeBlock(input.data(), output.data(), ckNone, 0, kBlockFrames);
        writer.Write(output.data(), frames);
        summary.Frames += static_cast<int64_t>(frames);
        if (hooks.Progress)
            hooks.Progress(summary.Frames);
        // Asked after the write, so the current block has already gone to the writer when the run
        // stops.
        if (hooks.Cancelled && hooks.Cancelled())
            throw EncodeError("interrupted");
        // A short read happens only at the end of the input, so no further read is needed.
        if (frames < kBlockFrames)
            break;
    }
    if (summary.Frames == 0)
        throw EncodeError("'" + source.Path() + "' holds no audio");

    // The readings are never restarted during the run, so they hold the run's maxima.
    constexpr auto kRelaxed = std::memory_order_relaxed;
    summary.CompositePeak = MeterReadings.CompositePeak.load(kRelaxed);
    summary.InputPeakLeft = MeterReadings.InputPeakLeft.load(kRelaxed);
    summary.InputPeakRight = MeterReadings.InputPeakRight.load(kRelaxed);
    return summary;
}

}  // namespace quorvel

#pragma once
// A plain model of the block encoder, written as directly from the chain's
// description as possible: scalar code, one channel at a time, loops where the
// description has loops. It keeps a state of its own, reads the process-wide
// TChainParams and carrier tables, and the optimised encoder must produce
// exactly the same bits. Shared by the tests and the benchmark.

#include <cstdint>
#include <functional>

#include "signal/BlockEncoder.h"
#include "signal/EncoderState.h"

namespace quorvel::reference {

struct TReadings {
    float CompositePeak = 0.0f;
    uint16_t InputPeakLeft = 0;
    uint16_t InputPeakRight = 0;
    bool ResetRequest = false;
};

struct TChainState {
    TPreEmphasis PreEmphasis;
    TCutOffFilter CutOff;
    TInputFrame Previous;            // last frame consumed by the previous block
    uint32_t CarrierIndex = 192000;  // entry the next frame takes, before the wrap test
    TReadings Readings;
};

// Called with the frame number (1-based) before each frame.
using FrameHook = std::function<void(uint32_t frame)>;

class ReferenceChain {
  public:
    TChainState State;

    // Encodes numSam frames; returns the number of input frames consumed.
    uint32_t Encode(const int16_t* input, uint32_t inputFrames, float* output, uint32_t numSam,
                    uint8_t kind, uint32_t step, const FrameHook& hook = nullptr);

  private:
    struct TPair {
        float Left, Right;
    };
    TPair Convert(TInputFrame frame) const;
    void PreEmphasize(TPair& pair);
    float CutOff(TCutOffChannel& channel, float value) const;
};

}  // namespace quorvel::reference

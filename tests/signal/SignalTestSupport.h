#pragma once
// Shared set-up for the signal tests: a fixture that starts every test from the
// program's start state, and a generator of deterministic test input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/EncoderState.h"
#include "tests/signal/ReferenceChain.h"

namespace quorvel::testing_support {

// Every test starts as a stream start does after program start: coefficients
// stored, readings zero, filters and cursors at zero. Stages off, level 0.5.
class SignalFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (CarrierTables.PilotTable == nullptr)
            BuildCarrierTables();
    }

    void SetUp() override {
        if (CarrierTables.PilotTable == nullptr)
            BuildCarrierTables();
        ResetEncoderState();
        PrepareChain(psFifty);
        SetStages(false, false, false);
        PublishSignalStages({});
        ChainParams.Level38k.store(0.5f);
        MeterReadings.ResetRequest.store(false);
        NumSam.store(0);
    }

    static void SetStages(bool preEmphasis, bool clipper, bool cutOff) {
        ChainParams.PreEmphasisOn.store(preEmphasis);
        ChainParams.ClipperOn.store(clipper);
        ChainParams.CutOffOn.store(cutOff);
    }
};

// Interleaved 16-bit stereo: a few tones and noise, loud enough to drive the
// clipper and the output limit, with full-scale samples of both signs.
inline std::vector<int16_t> MakeTestInput(uint32_t frames, uint32_t seed) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state >> 16) - 32768;  // -32768 .. 32767
    };
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = (i + seed * 977.0) / 192000.0;
        const double left =
            14000 * std::sin(2 * pi * 1000 * t) + 9000 * std::sin(2 * pi * 17300 * t);
        const double right =
            16000 * std::sin(2 * pi * 440 * t) + 7000 * std::sin(2 * pi * 12100 * t);
        int32_t l = static_cast<int32_t>(left) + noise() / 8;
        int32_t r = static_cast<int32_t>(right) + noise() / 8;
        if (i % 4099 == 7)
            l = -32768;
        if (i % 3001 == 11)
            r = 32767;
        samples[2 * i] = static_cast<int16_t>(std::clamp(l, -32768, 32767));
        samples[2 * i + 1] = static_cast<int16_t>(std::clamp(r, -32768, 32767));
    }
    return samples;
}

inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Index of the first value whose bits differ, or -1 when all are identical.
inline long FirstBitDifference(const float* a, const float* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (Bits(a[i]) != Bits(b[i]))
            return static_cast<long>(i);
    }
    return -1;
}

// An input slot of exactly `frames` frames on the heap, so that AddressSanitizer
// catches any read outside it.
struct ExactInput {
    std::unique_ptr<int16_t[]> Samples;
    uint32_t Frames;

    ExactInput(const std::vector<int16_t>& source, size_t firstFrame, uint32_t frames)
        : Samples(new int16_t[2 * static_cast<size_t>(frames)]), Frames(frames) {
        std::copy_n(source.begin() + 2 * firstFrame, 2 * static_cast<size_t>(frames),
                    Samples.get());
    }
};

}  // namespace quorvel::testing_support

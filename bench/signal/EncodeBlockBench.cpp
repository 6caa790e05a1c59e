// The block encoder at the default buffer size against the reference model.
// Counters: frames per second and the multiple of real time (192000 frames/s).
// Before timing, each optimised case checks that its output is bit-identical
// to the reference model's for the same input and state.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/EncodeLoop.h"
#include "signal/EncoderState.h"
#include "tests/signal/ReferenceChain.h"

namespace quorvel {
namespace {

constexpr uint32_t kNumSam = 9600;
constexpr double kRealTimeFrames = 192000.0;

std::vector<int16_t> MakeInput(uint32_t frames) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    uint32_t noise = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / kRealTimeFrames;
        samples[2 * i] = static_cast<int16_t>(20000 * std::sin(6283.185307 * t) + (noise >> 20));
        samples[2 * i + 1] =
            static_cast<int16_t>(15000 * std::sin(2764.601535 * t) - (noise >> 21));
    }
    return samples;
}

void Prepare(bool allStages) {
    if (CarrierTables.PilotTable == nullptr)
        BuildCarrierTables();
    ResetEncoderState();
    PrepareChain(psFifty);
    ChainParams.PreEmphasisOn = allStages;
    ChainParams.ClipperOn = allStages;
    ChainParams.CutOffOn = allStages;
    ChainParams.Level38k = 0.5f;
    NumSam = kNumSam;
}

void SetCounters(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * kNumSam;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] =
        benchmark::Counter(frames / kRealTimeFrames, benchmark::Counter::kIsRate);
}

// The encoder as EncodeBlock runs it on this processor, or its loop for
// processors without AVX2 and FMA.
enum class Loop { Chosen, Plain };

void Encode(Loop loop, const int16_t* input, float* output) {
    if (loop == Loop::Plain)
        EncodeFramesPlain(input, output, ckNone, 0, kNumSam, [](uint32_t) {});
    else
        EncodeBlock(input, output, ckNone, 0, kNumSam);
}

// A few blocks from the same start through both models: every output bit equal.
bool MatchesReference(const std::vector<int16_t>& input, bool allStages, Loop loop) {
    Prepare(allStages);
    reference::ReferenceChain model;
    std::vector<float> expected(2 * kNumSam), actual(2 * kNumSam);
    for (int block = 0; block < 4; ++block) {
        model.Encode(input.data(), kNumSam, expected.data(), kNumSam, ckNone, 0, nullptr);
        Encode(loop, input.data(), actual.data());
        if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

void EncodeBlockBench(benchmark::State& state, bool allStages, Loop loop = Loop::Chosen) {
    const std::vector<int16_t> input = MakeInput(kNumSam);
    if (!MatchesReference(input, allStages, loop)) {
        state.SkipWithError("output differs from the reference model");
        return;
    }
    Prepare(allStages);
    std::vector<float> output(2 * kNumSam);
    for (auto _ : state) {
        Encode(loop, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void ReferenceBench(benchmark::State& state, bool allStages) {
    const std::vector<int16_t> input = MakeInput(kNumSam);
    Prepare(allStages);
    reference::ReferenceChain model;
    std::vector<float> output(2 * kNumSam);
    for (auto _ : state) {
        model.Encode(input.data(), kNumSam, output.data(), kNumSam, ckNone, 0, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

BENCHMARK_CAPTURE(EncodeBlockBench, AllStages, true);
BENCHMARK_CAPTURE(EncodeBlockBench, NoStages, false);
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesPlainLoop, true, Loop::Plain);
BENCHMARK_CAPTURE(ReferenceBench, AllStages, true);
BENCHMARK_CAPTURE(ReferenceBench, NoStages, false);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

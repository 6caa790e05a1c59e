// The block encoder at the default buffer size against the reference model.
// Counters: frames per second and the multiple of real time (192000 frames/s).
// Before timing, each optimised case checks that its output is bit-identical
// to the reference model's for the same input and state (RDS, which the model
// does not have, checked instead to add nothing beyond its level).
//
// Side by side in one run: RDS on against off, the exact-period carriers
// against the recurrence's, and the protection filter with peak control
// against the chain without them, each on the chosen loop with every stage on.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "signal/EncodeLoop.h"
#include "signal/EncoderState.h"
#include "signal/RdsParams.h"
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

// What a case runs with besides the stages.
struct TExtras {
    bool Rds = false;
    TCarrierPrecision Carriers = TCarrierPrecision::Recurrence;
    TSignalStages Stages = {};  // protection filter, peak control, MPX power limit
};

// RDS as a station sends it: name, a full RadioText, clock time, default level.
void PublishStation(bool on) {
    ResetRdsParams();
    if (!on)
        return;
    TRdsSettings s;
    s.On = true;
    s.Pi = 0xD3C5;
    s.Ps = "QUORVEL";
    s.Rt = std::string(64, 'R');
    s.Pty = 10;
    s.Ct = true;
    PublishRds(s, s.Rt);
    PublishRdsClock(1765892818, 3600);
}

void Prepare(bool allStages, TExtras extras = {}) {
    if (CarrierTables.PilotTable == nullptr || CarrierTables.Precision != extras.Carriers) {
        ReleaseCarrierTables();
        BuildCarrierTables(extras.Carriers);
    }
    PublishStation(extras.Rds);
    ResetEncoderState();
    PrepareChain(psFifty);
    ChainParams.PreEmphasisOn = allStages;
    ChainParams.ClipperOn = allStages;
    ChainParams.CutOffOn = allStages;
    ChainParams.Level38k = 0.5f;
    PublishSignalStages(extras.Stages);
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

// A few blocks from the same start through both models: every output bit
// equal, or with RDS on, no sample further from the model's than the RDS level
// (and some RDS there: the case measures what it says).
bool MatchesReference(const std::vector<int16_t>& input, bool allStages, Loop loop,
                      TExtras extras) {
    // The model has neither the protection filter, peak control nor the MPX
    // power limiter; what they do is measured on the encoder's output by the
    // tools' tests.
    if (extras.Stages.ProtectionFilter || extras.Stages.PeakControl || extras.Stages.MpxPowerLimit)
        return true;
    Prepare(allStages, extras);
    reference::ReferenceChain model;
    std::vector<float> expected(2 * kNumSam), actual(2 * kNumSam);
    for (int block = 0; block < 4; ++block) {
        model.Encode(input.data(), kNumSam, expected.data(), kNumSam, ckNone, 0, nullptr);
        Encode(loop, input.data(), actual.data());
        if (!extras.Rds) {
            if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) != 0)
                return false;
            continue;
        }
        float largest = 0.0f;
        for (size_t i = 0; i < actual.size(); ++i)
            largest = std::max(largest, std::fabs(actual[i] - expected[i]));
        const float level = RdsLevelFromTenths(TRdsSettings::kDefaultLevelTenths);
        if (largest > level * 1.001f || (block > 0 && largest < level / 2))
            return false;
    }
    return true;
}

void EncodeBlockBench(benchmark::State& state, bool allStages, Loop loop = Loop::Chosen,
                      TExtras extras = {}) {
    const std::vector<int16_t> input = MakeInput(kNumSam);
    if (!MatchesReference(input, allStages, loop, extras)) {
        state.SkipWithError("output differs from the reference model");
        return;
    }
    Prepare(allStages, extras);
    std::vector<float> output(2 * kNumSam);
    for (auto _ : state) {
        Encode(loop, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
    PublishStation(false);
    PublishSignalStages({});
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
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesRds, true, Loop::Chosen, TExtras{true});
BENCHMARK_CAPTURE(EncodeBlockBench, NoStagesRds, false, Loop::Chosen, TExtras{true});
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesPreciseCarriers, true, Loop::Chosen,
                  TExtras{false, TCarrierPrecision::ExactPeriod});
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesPreciseCarriersRds, true, Loop::Chosen,
                  TExtras{true, TCarrierPrecision::ExactPeriod});
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesProtectionFilter, true, Loop::Chosen,
                  TExtras{false, TCarrierPrecision::Recurrence, {true, false}});
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesPeakControl, true, Loop::Chosen,
                  TExtras{false, TCarrierPrecision::Recurrence, {false, true}});
// The MPX power limiter, threshold 0 dBr.
BENCHMARK_CAPTURE(EncodeBlockBench, AllStagesMpxPowerLimit, true, Loop::Chosen,
                  TExtras{false, TCarrierPrecision::Recurrence, {false, false, true, 0}});
// The default chain with the three broadcast stages: what they cost on it.
BENCHMARK_CAPTURE(EncodeBlockBench, EveryStage, true, Loop::Chosen,
                  TExtras{false, TCarrierPrecision::Recurrence, {true, true, true, 0}});
// Every stage there is: the chain's three, the three broadcast ones, RDS.
BENCHMARK_CAPTURE(EncodeBlockBench, EveryStageRds, true, Loop::Chosen,
                  TExtras{true, TCarrierPrecision::Recurrence, {true, true, true, 0}});
BENCHMARK_CAPTURE(EncodeBlockBench, EveryStageRdsPlainLoop, true, Loop::Plain,
                  TExtras{true, TCarrierPrecision::Recurrence, {true, true, true, 0}});
BENCHMARK_CAPTURE(ReferenceBench, AllStages, true);
BENCHMARK_CAPTURE(ReferenceBench, NoStages, false);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

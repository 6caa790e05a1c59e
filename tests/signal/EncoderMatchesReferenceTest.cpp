// The optimised encoder against the plain reference model, bit for bit, over
// long streams of blocks with every combination of stages, both pre-emphasis
// sets, several levels, every kind of correction (including budget-limited
// ones) and parameters changed in the middle of blocks; for every build of the
// frame loop this processor has: the portable one everywhere; on x86 the one
// for any x86-64 processor and the one with fused multiply-add (skipped where
// the processor lacks it); on 64-bit ARM the one with NEON's fused multiply-add.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "signal/EncodeLoop.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using reference::ReferenceChain;
using testing_support::ExactInput;
using testing_support::FirstBitDifference;

struct CorrectionCase {
    const char* Name;
    uint8_t Kind;
    uint32_t Step;  // 0: NumSam div Extra, as the engine picks it
    int32_t Extra;  // input frames beyond (or short of) NumSam
};

constexpr CorrectionCase kCorrectionCases[] = {
    {"None", ckNone, 5, 0},
    {"NoneShortInput", ckNone, 7, -5},
    {"NoneLongInput", ckNone, 7, 9},
    {"UnknownKind", 3, 5, 4},
    {"DropStepTwo", ckDrop, 2, 3},
    {"DropAsEngine", ckDrop, 0, 4},
    {"DropBudgetLimited", ckDrop, 7, 3},
    {"DropAllCorrections", ckDrop, 37, 300},
    {"DropOnLastFrameOnly", ckDrop, 0, 1},
    {"InsertStepOne", ckInsert, 1, -2},
    {"InsertAsEngine", ckInsert, 0, -4},
    {"InsertStepThree", ckInsert, 3, -9},
    {"InsertBudgetLimited", ckInsert, 5, -2},
    {"InsertOnLastFrameOnly", ckInsert, 0, -1},
};

void PrintTo(const CorrectionCase& c, std::ostream* os) {
    *os << c.Name;
}

enum class LoopBuild { Plain, Fused, Portable, Neon };

#if defined(__x86_64__) || defined(__i386__)
constexpr LoopBuild kLoopBuilds[] = {LoopBuild::Plain, LoopBuild::Fused, LoopBuild::Portable};
#elif defined(__aarch64__)
constexpr LoopBuild kLoopBuilds[] = {LoopBuild::Portable, LoopBuild::Neon};
#else
constexpr LoopBuild kLoopBuilds[] = {LoopBuild::Portable};
#endif

const char* NameOf(LoopBuild build) {
    switch (build) {
    case LoopBuild::Plain: return "Plain";
    case LoopBuild::Fused: return "Fused";
    case LoopBuild::Portable: return "Portable";
    case LoopBuild::Neon: return "Neon";
    }
    return "";
}

// NumSam + 2 puts the single correction on the last frame.
uint32_t StepFor(const CorrectionCase& c, uint32_t numSam) {
    if (c.Step != 0)
        return c.Step;
    if (std::string(c.Name).find("LastFrameOnly") != std::string::npos)
        return numSam + 2;
    return numSam / static_cast<uint32_t>(std::abs(c.Extra));
}

// Changes made at chosen frames: a stage flag, the coefficient set, the level,
// a restart of the readings. The same calls for both models.
using ParamsHook = std::function<void(uint32_t frame, bool& resetRequest)>;

class EncoderMatchesReference
    : public testing_support::SignalFixture,
      public ::testing::WithParamInterface<std::tuple<CorrectionCase, LoopBuild>> {
  protected:
    ReferenceChain Reference;

    void SetUp() override {
        SignalFixture::SetUp();
        if (Build() == LoopBuild::Fused && !FusedArithmeticAvailable())
            GTEST_SKIP() << "this processor has no AVX2 and FMA";
    }

    static const CorrectionCase& Correction() { return std::get<0>(GetParam()); }
    static LoopBuild Build() { return std::get<1>(GetParam()); }

    // The frame loop of the build under test, whatever this processor would choose.
    template <class Hook>
    static void EncodeWithBuild(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                                uint32_t frames, Hook&& hook) {
        switch (Build()) {
#if defined(__x86_64__) || defined(__i386__)
        case LoopBuild::Plain: EncodeFramesPlain(input, output, kind, step, frames, hook); return;
        case LoopBuild::Fused: EncodeFramesFused(input, output, kind, step, frames, hook); return;
#endif
#if defined(__aarch64__)
        case LoopBuild::Neon: EncodeFramesNeon(input, output, kind, step, frames, hook); return;
#endif
        default: EncodeFramesPortable(input, output, kind, step, frames, hook); return;
        }
    }

    struct Snapshot {
        bool Pre, Clip, Cut;
        float Pole, Gain, Level;
    };
    static Snapshot Save() {
        const TChainParams& p = ChainParams;
        return {p.PreEmphasisOn,   p.ClipperOn,       p.CutOffOn,
                p.PreEmphasisPole, p.PreEmphasisGain, p.Level38k};
    }
    static void Restore(const Snapshot& s) {
        SetStages(s.Pre, s.Clip, s.Cut);
        ChainParams.PreEmphasisPole = s.Pole;
        ChainParams.PreEmphasisGain = s.Gain;
        ChainParams.Level38k = s.Level;
    }

    // Encodes one block with both models from the same parameters and checks
    // output, readings, consumed frames and every piece of state.
    void EncodeAndCompare(const std::vector<int16_t>& source, size_t& firstFrame, uint32_t numSam,
                          const CorrectionCase& correction, const ParamsHook& hook,
                          const std::string& where) {
        const uint32_t step = StepFor(correction, numSam);
        const uint32_t frames = static_cast<uint32_t>(int64_t(numSam) + correction.Extra);
        ExactInput input(source, firstFrame, frames);
        std::vector<float> expected(2 * numSam), actual(2 * numSam);

        const Snapshot before = Save();
        const uint32_t consumed =
            Reference.Encode(input.Samples.get(), frames, expected.data(), numSam, correction.Kind,
                             step, [&](uint32_t n) {
                                 if (hook)
                                     hook(n, Reference.State.Readings.ResetRequest);
                             });
        Restore(before);
        NumSam = numSam;
        EncodeWithBuild(input.Samples.get(), actual.data(), correction.Kind, step, frames,
                        [&](uint32_t n) {
                            bool request = false;
                            if (hook)
                                hook(n, request);
                            if (request)
                                MeterReadings.ResetRequest = true;
                        });

        ASSERT_EQ(FirstBitDifference(expected.data(), actual.data(), expected.size()), -1) << where;
        for (uint32_t i = 0; i < numSam; ++i) {
            ASSERT_EQ(testing_support::Bits(actual[2 * i]),
                      testing_support::Bits(actual[2 * i + 1]));
        }
        EXPECT_EQ(InputFramesConsumed(numSam, correction.Kind, step, frames), consumed) << where;
        CompareState(where);
        firstFrame += consumed;
    }

    void CompareState(const std::string& where) {
        const reference::TChainState& s = Reference.State;
        EXPECT_EQ(std::memcmp(&s.PreEmphasis, &PreEmphasis, sizeof PreEmphasis), 0) << where;
        EXPECT_EQ(std::memcmp(&s.CutOff, &CutOffFilter, sizeof CutOffFilter), 0) << where;
        EXPECT_EQ(s.Previous.Left, PreviousInputFrame.Left) << where;
        EXPECT_EQ(s.Previous.Right, PreviousInputFrame.Right) << where;
        EXPECT_EQ(s.CarrierIndex, CarrierTables.PilotCursor - CarrierTables.PilotTable) << where;
        EXPECT_EQ(CarrierTables.SubcarrierCursor - CarrierTables.SubcarrierTable,
                  CarrierTables.PilotCursor - CarrierTables.PilotTable);
        EXPECT_EQ(testing_support::Bits(s.Readings.CompositePeak),
                  testing_support::Bits(MeterReadings.CompositePeak))
            << where;
        EXPECT_EQ(s.Readings.InputPeakLeft, MeterReadings.InputPeakLeft) << where;
        EXPECT_EQ(s.Readings.InputPeakRight, MeterReadings.InputPeakRight) << where;
        EXPECT_EQ(s.Readings.ResetRequest, MeterReadings.ResetRequest) << where;
    }
};

TEST_P(EncoderMatchesReference, EveryStageCombinationSetAndLevel) {
    const CorrectionCase& correction = Correction();
    const std::vector<int16_t> source = testing_support::MakeTestInput(60000, 1);
    const float levels[] = {0.5f, 1.0f, 0.0f, 0.7305f};
    size_t firstFrame = 0;
    // One long stream: the state runs on from combination to combination, as
    // it does when the user changes the controls between buffers.
    for (int stages = 0; stages < 8; ++stages) {
        for (TPreEmphasisSet set : {psFifty, psSeventyFive}) {
            SetStages(stages & 1, stages & 2, stages & 4);
            StorePreEmphasisSet(set);
            for (int block = 0; block < 3; ++block) {
                ChainParams.Level38k = levels[(stages + block) % 4];
                const uint32_t numSam = block == 2 ? 38 : 700;
                if (firstFrame + numSam + 400 > source.size() / 2)
                    firstFrame = 0;
                EncodeAndCompare(source, firstFrame, numSam, correction, nullptr,
                                 "stages " + std::to_string(stages) + " set " +
                                     std::to_string(set) + " block " + std::to_string(block));
            }
        }
    }
}

TEST_P(EncoderMatchesReference, ParametersChangedWithinBlocks) {
    const CorrectionCase& correction = Correction();
    const std::vector<int16_t> source = testing_support::MakeTestInput(40000, 2);
    uint32_t seed = 7;
    // Every 37th frame or so, one change drawn from a fixed pseudo-random sequence.
    auto hook = [&seed](uint32_t n, bool& resetRequest) {
        if ((n * 2654435761u >> 7) % 37 != 0)
            return;
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 6) {
            case 0:
                ChainParams.PreEmphasisOn = !ChainParams.PreEmphasisOn;
                break;
            case 1:
                ChainParams.ClipperOn = !ChainParams.ClipperOn;
                break;
            case 2:
                ChainParams.CutOffOn = !ChainParams.CutOffOn;
                break;
            case 3:
                StorePreEmphasisSet((seed >> 20) & 1 ? psFifty : psSeventyFive);
                break;
            case 4:
                ChainParams.Level38k = Level38kFromPosition((seed >> 8) % 2001);
                break;
            case 5:
                resetRequest = true;
                break;
        }
    };
    SetStages(true, true, true);
    size_t firstFrame = 0;
    for (int block = 0; block < 24; ++block) {
        const uint32_t numSam = block % 3 == 2 ? 41 : 1000;
        const uint32_t seedAtStart = seed;
        // Both models see the same sequence of changes.
        auto replay = [&](uint32_t n, bool& r) {
            if (n == 1)
                seed = seedAtStart;
            hook(n, r);
        };
        EncodeAndCompare(source, firstFrame, numSam, correction, replay,
                         "block " + std::to_string(block));
        if (firstFrame + 1400 > source.size() / 2)
            firstFrame = 0;
    }
}

TEST_P(EncoderMatchesReference, CarriersWrapAnywhereInABlock) {
    const CorrectionCase& correction = Correction();
    const std::vector<int16_t> source = testing_support::MakeTestInput(3000, 3);
    SetStages(true, true, true);
    size_t firstFrame = 0;
    // The wrap falls on the first frame, inside the block and on its last frames.
    for (uint32_t entriesLeft : {0u, 1u, 3u, 4u, 13u, 16u, 17u, 58u, 59u, 61u}) {
        Reference.State.CarrierIndex = kCarrierTableLength - entriesLeft;
        CarrierTables.PilotCursor = CarrierTables.TableEnd - entriesLeft;
        CarrierTables.SubcarrierCursor =
            CarrierTables.SubcarrierTable + kCarrierTableLength - entriesLeft;
        EncodeAndCompare(source, firstFrame, 61, correction, nullptr,
                         "entries left " + std::to_string(entriesLeft));
    }
}

INSTANTIATE_TEST_SUITE_P(Corrections, EncoderMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(kCorrectionCases),
                                            ::testing::ValuesIn(kLoopBuilds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    NameOf(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace quorvel

// The form of a slot's correction as a pure function: the frames asked for at
// the default buffer, the small-buffer cases the NumSam div 32 bound mends, and
// a sweep showing that every correction yields a recording the encoder
// consumes exactly.

#include <gtest/gtest.h>

#include "engine/DriftDecision.h"
#include "signal/BlockEncoder.h"

namespace quorvel {
namespace {

struct TDecisionCase {
    int32_t Frames;  // asked for: positive drops, negative inserts
    uint32_t NumSam;
    uint32_t Length;
    uint32_t Step;
    uint8_t Kind;
    uint32_t Change;
};

void PrintTo(const TDecisionCase& c, std::ostream* out) {
    *out << c.Frames << " frames, NumSam " << c.NumSam;
}

class DriftDecisionCases : public ::testing::TestWithParam<TDecisionCase> {};

TEST_P(DriftDecisionCases, GivesLengthStepKindAndChange) {
    const TDecisionCase& c = GetParam();
    const TDriftDecision d = CorrectionForFrames(c.Frames, c.NumSam, c.NumSam * 4, 1024);
    EXPECT_EQ(d.Length, c.Length);
    EXPECT_EQ(d.Step, c.Step);
    EXPECT_EQ(d.Kind, c.Kind);
    EXPECT_EQ(d.ChangeBytes, c.Change);
}

// NumSam 9600, 38400-byte input buffers.
INSTANTIATE_TEST_SUITE_P(
    DefaultBuffer, DriftDecisionCases,
    ::testing::Values(TDecisionCase{0, 9600, 38400, 0, ckNone, 0},
                      TDecisionCase{1, 9600, 38404, 9600, ckDrop, 4},
                      TDecisionCase{-1, 9600, 38396, 9600, ckInsert, 4},
                      TDecisionCase{16, 9600, 38464, 600, ckDrop, 64},
                      TDecisionCase{-16, 9600, 38336, 600, ckInsert, 64},
                      TDecisionCase{-24, 9600, 38304, 400, ckInsert, 96},
                      TDecisionCase{64, 9600, 38656, 150, ckDrop, 256},
                      TDecisionCase{256, 9600, 39424, 37, ckDrop, 1024},
                      TDecisionCase{300, 9600, 39424, 37, ckDrop, 1024},     // capped
                      TDecisionCase{-300, 9600, 37376, 37, ckInsert, 1024},  // capped
                      TDecisionCase{INT32_MAX, 9600, 39424, 37, ckDrop, 1024},
                      TDecisionCase{INT32_MIN, 9600, 37376, 37, ckInsert, 1024}));

// Small buffers: at most NumSam div 32 frames, so Step stays far above 3 (the
// encoder really applies the correction the recording length asks for) and a
// correction changes a recording by at most 1/32 of a buffer.
INSTANTIATE_TEST_SUITE_P(
    SmallBuffers, DriftDecisionCases,
    ::testing::Values(TDecisionCase{16, 38, 152 + 4, 38, ckDrop, 4},      // 16 -> 1
                      TDecisionCase{-16, 38, 152 - 4, 38, ckInsert, 4},   // 16 -> 1
                      TDecisionCase{-256, 38, 152 - 4, 38, ckInsert, 4},  // 256 -> 1
                      TDecisionCase{0, 38, 152, 0, ckNone, 0},
                      TDecisionCase{16, 153, 612 + 16, 38, ckDrop, 16},   // 16 -> 4
                      TDecisionCase{16, 258, 1032 + 32, 32, ckDrop, 32},  // 16 -> 8
                      TDecisionCase{16, 960, 3840 + 64, 60, ckDrop, 64},  // bound 30 not reached
                      TDecisionCase{-320, 8192, 32768 - 1024, 32, ckInsert, 1024}  // both caps 256
                      ));

// Every bar position's NumSam and every correction asked for: the recording fits the slot,
// is at least one frame, and the encoder consumes exactly the frames recorded.
TEST(DriftDecision, EveryDecisionIsConsumedExactlyAndFitsTheSlot) {
    const uint32_t slack = 1024;
    for (uint32_t numSam = 38; numSam <= 38400; numSam += (numSam < 400 ? 2 : 97)) {
        const uint32_t bufferBytes = numSam * 4;
        for (int32_t asked = -300; asked <= 300; asked += (asked > -45 && asked < 45) ? 1 : 17) {
            SCOPED_TRACE(::testing::Message() << "NumSam " << numSam << ", frames " << asked);
            const TDriftDecision decision =
                CorrectionForFrames(asked, numSam, bufferBytes, slack);
            ASSERT_GE(decision.Length, 4u);
            ASSERT_LE(decision.Length, bufferBytes + slack);
            ASSERT_EQ(decision.Length % 4, 0u);
            if (decision.Kind == ckNone) {
                ASSERT_EQ(decision.Length, bufferBytes);
                continue;
            }
            ASSERT_GE(decision.Step, 32u);
            ASSERT_LE(decision.ChangeBytes, bufferBytes / 32);
            const uint32_t frames = decision.Length / 4;
            ASSERT_EQ(InputFramesConsumed(numSam, decision.Kind, decision.Step, frames), frames);
        }
    }
}

}  // namespace
}  // namespace quorvel

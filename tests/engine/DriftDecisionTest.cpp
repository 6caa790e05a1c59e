// The drift decision as a pure function: the worked cases at the default
// buffer, the small-buffer cases the NumSam div 3 bound mends, and a sweep
// showing that every decision yields a recording the encoder consumes exactly.

#include <gtest/gtest.h>

#include "engine/DriftDecision.h"
#include "signal/BlockEncoder.h"

namespace quorvel {
namespace {

struct TDecisionCase {
    int32_t PiC;
    int32_t PoC;
    uint32_t NumSam;
    uint32_t Length;
    uint32_t Step;
    uint8_t Kind;
    uint32_t Change;
};

void PrintTo(const TDecisionCase& c, std::ostream* out) {
    *out << "PiC " << c.PiC << ", PoC " << c.PoC << ", NumSam " << c.NumSam;
}

class DriftDecisionCases : public ::testing::TestWithParam<TDecisionCase> {};

TEST_P(DriftDecisionCases, GivesLengthStepKindAndChange) {
    const TDecisionCase& c = GetParam();
    const TDriftDecision d = DecideCorrection(c.PiC, c.PoC, c.NumSam, c.NumSam * 4, 1024);
    EXPECT_EQ(d.Length, c.Length);
    EXPECT_EQ(d.Step, c.Step);
    EXPECT_EQ(d.Kind, c.Kind);
    EXPECT_EQ(d.ChangeBytes, c.Change);
}

// NumSam 9600, 38400-byte input buffers: the table of worked cases unchanged.
INSTANTIATE_TEST_SUITE_P(
    DefaultBuffer, DriftDecisionCases,
    ::testing::Values(TDecisionCase{5, 5, 9600, 38400, 0, ckNone, 0},
                      TDecisionCase{6, 5, 9600, 38400, 0, ckNone, 0},
                      TDecisionCase{4, 5, 9600, 38400, 0, ckNone, 0},
                      TDecisionCase{7, 5, 9600, 38464, 600, ckDrop, 64},
                      TDecisionCase{3, 5, 9600, 38336, 600, ckInsert, 64},
                      TDecisionCase{5, 8, 9600, 38304, 400, ckInsert, 96},
                      TDecisionCase{13, 5, 9600, 38656, 150, ckDrop, 256},
                      TDecisionCase{37, 5, 9600, 39424, 37, ckDrop, 1024},
                      TDecisionCase{38, 5, 9600, 39424, 37, ckDrop, 1024},   // d = 33 as d = 32
                      TDecisionCase{45, 5, 9600, 39424, 37, ckDrop, 1024},   // capped
                      TDecisionCase{5, 45, 9600, 37376, 37, ckInsert, 1024}  // capped
                      ));

// Small buffers: h is bounded to NumSam div 32, so Step stays far above 3 (the
// encoder really applies the correction the recording length asks for) and a
// decision changes a recording by at most 1/32 of a buffer.
INSTANTIATE_TEST_SUITE_P(
    SmallBuffers, DriftDecisionCases,
    ::testing::Values(TDecisionCase{7, 5, 38, 152 + 4, 38, ckDrop, 4},     // h 16 -> 1
                      TDecisionCase{3, 5, 38, 152 - 4, 38, ckInsert, 4},   // h 16 -> 1
                      TDecisionCase{10, 5, 38, 152 + 4, 38, ckDrop, 4},    // h 40 -> 1
                      TDecisionCase{5, 45, 38, 152 - 4, 38, ckInsert, 4},  // h 256 -> 1
                      TDecisionCase{6, 5, 38, 152, 0, ckNone, 0},
                      TDecisionCase{7, 5, 153, 612 + 16, 38, ckDrop, 16},   // h 16 -> 4
                      TDecisionCase{7, 5, 258, 1032 + 32, 32, ckDrop, 32},  // h 16 -> 8
                      TDecisionCase{7, 5, 960, 3840 + 64, 60, ckDrop, 64},  // bound 30 not reached
                      TDecisionCase{5, 40, 8192, 32768 - 1024, 32, ckInsert, 1024}  // both caps 256
                      ));

TEST(DriftDecision, DifferenceOfExtremeCountsStaysCapped) {
    const TDriftDecision ahead = DecideCorrection(INT32_MAX, INT32_MIN, 9600, 38400, 1024);
    EXPECT_EQ(ahead.Kind, ckDrop);
    EXPECT_EQ(ahead.Length, 39424u);
    const TDriftDecision behind = DecideCorrection(INT32_MIN, INT32_MAX, 9600, 38400, 1024);
    EXPECT_EQ(behind.Kind, ckInsert);
    EXPECT_EQ(behind.Length, 37376u);
}

// Every bar position's NumSam and every difference: the recording fits the slot,
// is at least one frame, and the encoder consumes exactly the frames recorded.
TEST(DriftDecision, EveryDecisionIsConsumedExactlyAndFitsTheSlot) {
    const uint32_t slack = 1024;
    for (uint32_t numSam = 38; numSam <= 38400; numSam += (numSam < 400 ? 2 : 97)) {
        const uint32_t bufferBytes = numSam * 4;
        for (int32_t d = -300; d <= 300; d += (d > -45 && d < 45) ? 1 : 17) {
            SCOPED_TRACE(::testing::Message() << "NumSam " << numSam << ", d " << d);
            const TDriftDecision decision =
                DecideCorrection(100 + d, 100, numSam, bufferBytes, slack);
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

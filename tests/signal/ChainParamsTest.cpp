/*
 * Checks the values the signal chain takes from its shared records ChainParams and MeterReadings,
 * and the conversions between slider position, level and percentage. Both records are global and
 * outlive a test, so the tests first store what they rely on or overwrite. PrepareChain fills the
 * coefficients, applies the chosen pre-emphasis set and restarts the readings. Floats are compared
 * by bit pattern where the exact stored value matters, so a difference in the last bit fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "signal/ChainParams.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using testing_support::Bits;

TEST(ChainParams, PrepareChainStoresTheCutOffCoefficientsBitForBit) {
    PrepareChain(psFifty);
    EXPECT_EQ(Bits(ChainParams.CutOffGain.load()), 0x4a99e39fu);
    // The order counts: entry i is compared with CutOffFeedback[i].
    const uint32_t expected[10] = {0xbd2a598d, 0x3f0bdb18, 0xc050539e, 0x413977d8, 0xc1dab7da,
                                   0x4232a2ba, 0xc24cd955, 0x4223035e, 0xc1ac86f7, 0x40dba6ee};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Bits(ChainParams.CutOffFeedback[i].load()), expected[i]) << "element " << i;
    }
}

TEST(ChainParams, PreEmphasisSetsAreStoredBitForBit) {
    struct Case {
        TPreEmphasisSet Set;
        uint32_t PoleBits, GainBits;
    };
    for (const Case c :
         {Case{psFifty, 0x3ecccccd, 0x40600000}, Case{psSeventyFive, 0x3f0ccccd, 0x40600000}}) {
        // Without this store, values left by an earlier test or round could satisfy the checks
        // even if the next call did nothing. Both sets have the same gain bits, so only the pole
        // tells them apart.
        StorePreEmphasisSet(c.Set == psFifty ? psSeventyFive : psFifty);  // the other one first
        StorePreEmphasisSet(c.Set);
        EXPECT_EQ(Bits(ChainParams.PreEmphasisPole.load()), c.PoleBits);
        EXPECT_EQ(Bits(ChainParams.PreEmphasisGain.load()), c.GainBits);

        // A stream start re-applies the selected set whatever the record held.
        StorePreEmphasisSet(c.Set == psFifty ? psSeventyFive : psFifty);
        PrepareChain(c.Set);
        EXPECT_EQ(Bits(ChainParams.PreEmphasisPole.load()), c.PoleBits);
        EXPECT_EQ(Bits(ChainParams.PreEmphasisGain.load()), c.GainBits);
    }
}

TEST(ChainParams, ResetReadingsClearsThePeaksButNotTheRequest) {
    // Running with both values shows that the reset neither clears a pending request nor raises
    // one.
    for (bool request : {false, true}) {
        MeterReadings.CompositePeak.store(1.08f);
        MeterReadings.InputPeakLeft.store(32768);
        MeterReadings.InputPeakRight.store(5);
        MeterReadings.ResetRequest.store(request);
        ResetReadings();
        EXPECT_EQ(Bits(MeterReadings.CompositePeak.load()), 0u);
        EXPECT_EQ(MeterReadings.InputPeakLeft.load(), 0);
        EXPECT_EQ(MeterReadings.InputPeakRight.load(), 0);
        EXPECT_EQ(MeterReadings.ResetRequest.load(), request);
    }
    // The last round leaves the request set; the record is global, so it is put back for the tests
    // that follow.
    MeterReadings.ResetRequest.store(false);

    MeterReadings.InputPeakLeft.store(7);
    PrepareChain(psFifty);
    EXPECT_EQ(MeterReadings.InputPeakLeft.load(), 0) << "a stream start restarts the readings";
}

TEST(ChainParams, Level38kIsTheSliderPositionOver2000) {
    struct Case {
        int Position;
        float Level;
    };
    // Comparing bits asks for the float nearest to the decimal value: 1333 / 2000 must give
    // exactly 0.6665f, not a neighbour.
    for (const Case c : {Case{0, 0.0f}, Case{1, 0.0005f}, Case{1000, 0.5f}, Case{1333, 0.6665f},
                         Case{2000, 1.0f}}) {
        EXPECT_EQ(Bits(Level38kFromPosition(c.Position)), Bits(c.Level)) << c.Position;
    }
}

// The percentage the window's label shows and both tools' --level38k take:
// the slider position in tenths, read exactly from its decimal digits.
TEST(ChainParams, Level38kPercentIsThePositionInTenths) {
    // Extra zeros do no harm: "86.50" is still 865 tenths and "007" is 70.
    const std::vector<std::pair<std::string, int>> valid = {
        {"0", 0},        {"0.1", 1},    {"86", 860},     {"86.5", 865},
        {"86.50", 865},  {"100", 1000}, {"199.9", 1999}, {"200", 2000},
        {"200.0", 2000}, {"007", 70},   {"-0", 0},
    };
    for (const auto& [text, position] : valid) {
        const TLevel38kPercent level = ParseLevel38kPercent(text);
        EXPECT_EQ(level.Error, "") << text;
        EXPECT_EQ(level.Position, position) << text;
        // The way back is compared exactly, without a tolerance: 865 must give the same number as
        // parsing "86.5".
        EXPECT_EQ(Level38kPercentFromPosition(level.Position), std::stod(text)) << text;
    }
    // "200.01" breaks two rules and is reported as too fine, not as out of range. The 23-digit
    // number must end as out of range rather than overflow into a valid position.
    const std::vector<std::pair<std::string, std::string>> invalid = {
        {"", "not a number"},          {".", "not a number"},
        {"86.", "not a number"},       {".5", "not a number"},
        {"1e2", "not a number"},       {"+5", "not a number"},
        {" 86", "not a number"},       {"86 ", "not a number"},
        {"0x10", "not a number"},      {"abc", "not a number"},
        {"86.05", "finer than a step"}, {"200.01", "finer than a step"},
        {"200.1", "out of range"},     {"-0.1", "out of range"},
        {"99999999999999999999999", "out of range"},
    };
    for (const auto& [text, reason] : invalid) {
        const TLevel38kPercent level = ParseLevel38kPercent(text);
        EXPECT_NE(level.Error.find(reason), std::string::npos) << "'" << text << "': " << level.Error;
        // Whatever the reason, the message also states the accepted range and step.
        EXPECT_NE(level.Error.find("0 to 200 in steps of 0.1"), std::string::npos) << level.Error;
    }
}

}  // namespace
}  // namespace quorvel

// The decoder against a data stream built here from groups, bit by bit, so
// that it is proven before it judges the encoder: every field read back, any
// carrier phase, a single wrong bit counted as one bad block.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/rds/RdsDecoder.h"

namespace quorvel::test {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

uint16_t Chars(char a, char b) {
    return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

// What the synthetic station sends.
struct TStation {
    uint16_t Pi = 0xC0DE;
    int Pty = 10;
    bool Tp = true, Ta = false, Stereo = true;
    std::string Ps = "QUORVEL ";
    std::string Rt = "Tests read this\r";  // 16 characters: four segments
    bool AbFlag = true;
};

using TGroupWords = std::array<uint16_t, 4>;

uint16_t BlockB(const TStation& s, int type, int rest) {
    return static_cast<uint16_t>((type << 12) | (s.Tp << 10) | (s.Pty << 5) | rest);
}

// One cycle: the four name segments, each followed by a text segment, and a
// clock time.
std::vector<TGroupWords> Cycle(const TStation& s) {
    std::vector<TGroupWords> groups;
    for (int address = 0; address < 4; ++address) {
        const bool di = address == 3 && s.Stereo;  // d0 at address 3
        groups.push_back({s.Pi, BlockB(s, 0, (s.Ta << 4) | (1 << 3) | (di << 2) | address), 0xE0CD,
                          Chars(s.Ps[2 * address], s.Ps[2 * address + 1])});
        groups.push_back({s.Pi, BlockB(s, 2, (s.AbFlag << 4) | address),
                          Chars(s.Rt[4 * address], s.Rt[4 * address + 1]),
                          Chars(s.Rt[4 * address + 2], s.Rt[4 * address + 3])});
    }
    // MJD 61025, 13:47, local offset +2 half hours.
    const uint32_t mjd = 61025;
    const int hour = 13, minute = 47, offset = 2;
    groups.push_back({s.Pi, BlockB(s, 4, static_cast<int>(mjd >> 15)),
                      static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | (hour >> 4)),
                      static_cast<uint16_t>(((hour & 15) << 12) | (minute << 6) | offset)});
    return groups;
}

std::vector<bool> DataBits(const std::vector<TGroupWords>& groups) {
    const uint16_t offsets[4] = {kRdsOffsetA, kRdsOffsetB, kRdsOffsetC, kRdsOffsetD};
    std::vector<bool> bits;
    for (const TGroupWords& g : groups) {
        for (int block = 0; block < 4; ++block) {
            const uint32_t word = (static_cast<uint32_t>(g[block]) << 10) |
                                  RdsCheckword(g[block], offsets[block]);
            for (int i = 25; i >= 0; --i) bits.push_back((word >> i) & 1);
        }
    }
    return bits;
}

// A multiplex at 192 kHz: pilot, a 1 kHz tone in the difference signal (its
// sidebands reach 39 kHz) and the data channel at `level`, its carrier at
// `phaseDegrees` from the pilot's third harmonic. The symbols are smoothed by
// two moving averages, so they reach the decoder as rounded pulses.
std::vector<float> Multiplex(const std::vector<bool>& data, double level, double phaseDegrees,
                             size_t leadIn) {
    const double samplesPerBit = kRdsSampleRate / 1187.5;
    const size_t frames = leadIn + static_cast<size_t>((data.size() + 6) * samplesPerBit);
    std::vector<double> symbols(frames, 0.0);
    bool coded = false;
    for (size_t k = 0; k < data.size(); ++k) {
        coded = coded != data[k];  // differential coding
        const double sign = coded ? 1.0 : -1.0;
        const size_t begin = leadIn + static_cast<size_t>(std::ceil(k * samplesPerBit));
        const size_t half = leadIn + static_cast<size_t>(std::ceil((k + 0.5) * samplesPerBit));
        const size_t end = leadIn + static_cast<size_t>(std::ceil((k + 1) * samplesPerBit));
        for (size_t n = begin; n < end && n < frames; ++n) symbols[n] = n < half ? sign : -sign;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const int span = 40;
        std::vector<double> smooth(frames, 0.0);
        double sum = 0.0;
        for (size_t n = 0; n < frames; ++n) {
            sum += symbols[n];
            if (n >= span)
                sum -= symbols[n - span];
            smooth[n] = sum / span;
        }
        symbols.swap(smooth);
    }
    std::vector<float> mpx(frames);
    const double phase = phaseDegrees * std::numbers::pi / 180.0;
    for (size_t n = 0; n < frames; ++n) {
        const double pilot = kTwoPi * 19000.0 * n / kRdsSampleRate;
        const double tone = std::sin(kTwoPi * 1000.0 * n / kRdsSampleRate);
        mpx[n] = static_cast<float>(0.08 * std::sin(pilot) + 0.3 * tone * std::sin(2 * pilot) +
                                    0.3 * tone + level * symbols[n] * std::sin(3 * pilot + phase));
    }
    return mpx;
}

struct TDecoderCase {
    const char* Name;
    double Level;
    double PhaseDegrees;
    size_t LeadIn;  // silence of the data channel before the first bit
};

void PrintTo(const TDecoderCase& c, std::ostream* os) { *os << c.Name; }

class RdsDecoderReads : public ::testing::TestWithParam<TDecoderCase> {};

TEST_P(RdsDecoderReads, EveryFieldOfACleanStream) {
    const TDecoderCase& c = GetParam();
    const TStation station;
    std::vector<TGroupWords> groups;
    for (int i = 0; i < 3; ++i) {
        const std::vector<TGroupWords> cycle = Cycle(station);
        groups.insert(groups.end(), cycle.begin(), cycle.end());
    }
    const TRdsDecoded d = DecodeRds(Multiplex(DataBits(groups), c.Level, c.PhaseDegrees, c.LeadIn));

    EXPECT_TRUE(d.Synchronised);
    EXPECT_EQ(d.BadBlocks, 0u);
    EXPECT_NEAR(std::remainder(d.CarrierPhaseDegrees - c.PhaseDegrees, 180.0), 0.0, 1.0);
    // After a lead-in the first group is whole too: the blocks before the two
    // that give step are read back, the very first bit from no reference.
    EXPECT_GE(d.Groups.size(), groups.size() - (c.LeadIn < 1000 ? 1 : 0));
    EXPECT_GE(d.GoodBlocks, 4 * groups.size() - 2);
    ASSERT_TRUE(d.Pi.has_value());
    EXPECT_EQ(*d.Pi, station.Pi);
    EXPECT_EQ(d.Pty, station.Pty);
    EXPECT_TRUE(d.Tp);
    EXPECT_FALSE(d.Ta);
    EXPECT_TRUE(d.MusicSpeech);
    EXPECT_EQ(d.Stereo(), true);
    EXPECT_EQ(d.PsText(), station.Ps);
    EXPECT_EQ(d.Rt, "Tests read this");
    EXPECT_TRUE(d.RtAbFlag);
    ASSERT_EQ(d.RadioTexts.size(), 1u);
    ASSERT_FALSE(d.Clocks.empty());
    EXPECT_EQ(d.Clocks.back(), (TRdsClockTime{61025, 13, 47, 2, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsDecoderReads,
    ::testing::Values(TDecoderCase{"InPhase", 0.04, 0.0, 0},
                      TDecoderCase{"Quadrature", 0.04, 90.0, 1234},
                      TDecoderCase{"Inverted", 0.04, 180.0, 77},
                      TDecoderCase{"OddPhase", 0.04, 213.0, 5000},
                      TDecoderCase{"Weak", 0.005, 33.0, 161}),
    [](const ::testing::TestParamInfo<TDecoderCase>& info) { return info.param.Name; });

TEST(RdsDecoder, OneWrongBitIsOneBadBlockAndOneLostGroup) {
    const TStation station;
    std::vector<TGroupWords> groups = Cycle(station);
    const std::vector<TGroupWords> more = Cycle(station);
    groups.insert(groups.end(), more.begin(), more.end());
    std::vector<bool> bits = DataBits(groups);
    const size_t wrong = 26 * 4 * 5 + 26 * 2 + 3;  // group 5, block C
    bits[wrong] = !bits[wrong];
    const TRdsDecoded clean = DecodeRds(Multiplex(DataBits(groups), 0.04, 0.0, 0));
    const TRdsDecoded d = DecodeRds(Multiplex(bits, 0.04, 0.0, 0));
    EXPECT_EQ(clean.BadBlocks, 0u);
    EXPECT_EQ(d.BadBlocks, 1u);
    EXPECT_EQ(d.GoodBlocks + 1, clean.GoodBlocks);
    EXPECT_EQ(d.Groups.size() + 1, clean.Groups.size());
}

TEST(RdsDecoder, TextWithANewFlagReplacesTheOld) {
    TStation first, second;
    second.Rt = "Second text!\r   ";
    second.AbFlag = !first.AbFlag;
    std::vector<TGroupWords> groups = Cycle(first);
    const std::vector<TGroupWords> more = Cycle(second);
    groups.insert(groups.end(), more.begin(), more.end());
    const TRdsDecoded d = DecodeRds(Multiplex(DataBits(groups), 0.04, 45.0, 0));
    ASSERT_EQ(d.RadioTexts.size(), 2u);
    EXPECT_EQ(d.RadioTexts[0].Bytes, "Tests read this");
    EXPECT_EQ(d.RadioTexts[1].Bytes, "Second text!");
    EXPECT_NE(d.RadioTexts[0].AbFlag, d.RadioTexts[1].AbFlag);
    EXPECT_LT(d.RadioTexts[0].Sample, d.RadioTexts[1].Sample);
    EXPECT_EQ(d.Rt, "Second text!");
}

// A recording that lost samples (a device that skipped a buffer): the blocks
// around the gap fail, the receiver finds step again and reads on.
TEST(RdsDecoder, LostSamplesCostOnlyTheBlocksAroundThem) {
    TStation station;
    std::vector<TGroupWords> groups;
    for (int i = 0; i < 4; ++i) {
        const std::vector<TGroupWords> cycle = Cycle(station);
        groups.insert(groups.end(), cycle.begin(), cycle.end());
    }
    std::vector<float> mpx = Multiplex(DataBits(groups), 0.04, 120.0, 0);
    const size_t gap = mpx.size() / 2;
    mpx.erase(mpx.begin() + gap, mpx.begin() + gap + 1234);
    const TRdsDecoded d = DecodeRds(mpx);
    EXPECT_GT(d.BadBlocks, 0u);
    EXPECT_LE(d.BadBlocks, 12u);
    EXPECT_GE(d.Groups.size(), groups.size() - 6);
    ASSERT_FALSE(d.Groups.empty());
    EXPECT_GT(d.Groups.back().StartSample, gap + 10 * 104 * 162);
    EXPECT_EQ(d.PsText(), station.Ps);
}

// The encoder's output interleaves two equal channels: one of them is read.
TEST(RdsDecoder, OneChannelOfInterleavedFrames) {
    const std::vector<float> mono = Multiplex(DataBits(Cycle(TStation{})), 0.04, 10.0, 500);
    std::vector<float> stereo;
    for (float v : mono) stereo.insert(stereo.end(), {v, -1.0f});  // the other channel ignored
    const TRdsDecoded fromMono = DecodeRds(mono);
    const TRdsDecoded fromStereo = DecodeRds(stereo.data(), mono.size(), 2);
    EXPECT_EQ(fromStereo.GoodBlocks, fromMono.GoodBlocks);
    EXPECT_EQ(fromStereo.BadBlocks, 0u);
    ASSERT_EQ(fromStereo.Groups.size(), fromMono.Groups.size());
    EXPECT_EQ(fromStereo.PsText(), "QUORVEL ");
}

TEST(RdsDecoder, NoDataChannelNoSynchronisation) {
    const TRdsDecoded d = DecodeRds(Multiplex(std::vector<bool>(2000, false), 0.0, 0.0, 0));
    EXPECT_FALSE(d.Synchronised);
    EXPECT_TRUE(d.Groups.empty());
    EXPECT_EQ(d.GoodBlocks + d.BadBlocks, 0u);
}

}  // namespace
}  // namespace quorvel::test

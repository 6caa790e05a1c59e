// RDS as the program sends it: EncodeBlock buffer by buffer with content
// published as the window and the tools publish it, read back by the tests'
// own receiver (tests/rds). Every field must come back exactly and with no
// block in error; changes take effect at a later group without a click; the
// data channel stays in its band and leaves the pilot and the stereo signal as
// they are; switched off, the output is bit-identical to an encoder that never
// sent RDS once the last symbol has faded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "signal/RdsParams.h"
#include "signal/RdsStage.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/signal/SignalTestSupport.h"
#include "tests/support/Fft.h"
#include "tests/tools/MpxDecoder.h"

namespace quorvel {
namespace {

using testing_support::Bits;
using testing_support::FirstBitDifference;

constexpr uint32_t kBlockFrames = 9600;  // the program's default buffer
constexpr double kRate = 192000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// One group: 104 bits at 1187.5 bit/s.
constexpr size_t kGroupFrames = static_cast<size_t>(104 * 192000 / 1187.5) + 1;

// A stereo tone of its own on each side, by absolute frame, so that a run cut
// into buffers is the same signal however it is cut.
struct TTone {
    double LeftHz = 0.0, LeftAmplitude = 0.0;    // amplitude: full scale 1.0
    double RightHz = 0.0, RightAmplitude = 0.0;

    void Fill(size_t firstFrame, uint32_t frames, std::vector<int16_t>& out) const {
        out.resize(2 * static_cast<size_t>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(firstFrame + i) / kRate;
            out[2 * i] = static_cast<int16_t>(
                std::lround(32767.0 * LeftAmplitude * std::sin(kTwoPi * LeftHz * t)));
            out[2 * i + 1] = static_cast<int16_t>(
                std::lround(32767.0 * RightAmplitude * std::sin(kTwoPi * RightHz * t)));
        }
    }
};

const TTone kSilence{};
const TTone kStereoTone{1000.0, 0.3, 440.0, 0.2};

TRdsSettings Station() {
    TRdsSettings s;
    s.On = true;
    s.Pi = 0xD3C5;
    s.Ps = "QUORVEL";
    s.Rt = "Quorvel test transmission, RadioText read back";
    s.Pty = 10;
    s.Tp = true;
    s.Ta = false;
    s.Ct = false;
    return s;
}

class RdsEncoder : public testing_support::SignalFixture {
  protected:
    void SetUp() override {
        SignalFixture::SetUp();
        ResetRdsParams();
        ResetEncoderState();
        NumSam = kBlockFrames;
    }

    void TearDown() override {
        ResetRdsParams();
        if (CarrierTables.Precision != TCarrierPrecision::Recurrence) {
            ReleaseCarrierTables();
            BuildCarrierTables();
        }
        ResetEncoderState();
    }

    // Called before each buffer with the frame the buffer starts at: where a
    // test publishes, as the control thread does between buffers.
    using TBeforeBlock = std::function<void(size_t firstFrame)>;

    // The composite of `frames` frames, encoded buffer by buffer from the
    // encoder's start state (one channel: both are the same).
    static std::vector<float> Encode(const TTone& tone, size_t frames,
                                     const TBeforeBlock& beforeBlock = {}) {
        ResetEncoderState();
        std::vector<float> composite;
        composite.reserve(frames);
        std::vector<int16_t> input;
        std::vector<float> output(2 * kBlockFrames);
        for (size_t first = 0; first < frames; first += kBlockFrames) {
            if (beforeBlock)
                beforeBlock(first);
            tone.Fill(first, kBlockFrames, input);
            EncodeBlock(input.data(), output.data(), ckNone, 0, kBlockFrames);
            for (uint32_t i = 0; i < kBlockFrames && first + i < frames; ++i)
                composite.push_back(output[2 * i]);
        }
        return composite;
    }

    // The same input with RDS off from the start.
    static std::vector<float> EncodeWithoutRds(const TTone& tone, size_t frames) {
        ResetRdsParams();
        return Encode(tone, frames);
    }

    static std::vector<float> Difference(const std::vector<float>& a,
                                         const std::vector<float>& b) {
        std::vector<float> d(a.size());
        for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
        return d;
    }

    static double Largest(const std::vector<float>& x, size_t begin = 0) {
        double largest = 0.0;
        for (size_t i = begin; i < x.size(); ++i) largest = std::max(largest, std::fabs(double(x[i])));
        return largest;
    }
};

// The power spectrum (Welch, Blackman-Harris) and the part of it in a band.
// Power per bin from 0 to rate / 2.
std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t size) {
    std::vector<double> window(size), power(size / 2 + 1, 0.0);
    for (size_t i = 0; i < size; ++i) {
        const double t = kTwoPi * i / size;
        window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                    0.01168 * std::cos(3 * t);
    }
    std::vector<std::complex<double>> segment(size);
    for (size_t start = 0; start + size <= x.size(); start += size / 2) {
        for (size_t i = 0; i < size; ++i) segment[i] = window[i] * x[start + i];
        test::Fft(segment);
        for (size_t k = 0; k <= size / 2; ++k) power[k] += std::norm(segment[k]);
    }
    return power;
}

double BandPower(const std::vector<double>& power, size_t size, double fromHz, double toHz) {
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double hz = k * kRate / size;
        if (hz >= fromHz && hz < toHz)
            sum += power[k];
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Every field read back.

struct TFieldsCase {
    const char* Name;
    TRdsSettings Settings;
    std::string ExpectedPs;   // as RDS table bytes
    std::string ExpectedRt;   // without the end mark
    const TTone* Tone;
    bool AllStages;
};

TRdsSettings With(TRdsSettings s, const std::function<void(TRdsSettings&)>& change) {
    change(s);
    return s;
}

void PrintTo(const TFieldsCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsFields : public RdsEncoder, public ::testing::WithParamInterface<TFieldsCase> {};

TEST_P(RdsFields, ReadBackExactlyWithoutBlockErrors) {
    const TFieldsCase& c = GetParam();
    SetStages(c.AllStages, c.AllStages, c.AllStages);
    PublishRds(c.Settings, c.Settings.Rt);
    const size_t frames = static_cast<size_t>(6 * kRate);
    const std::vector<float> composite = Encode(*c.Tone, frames);
    const test::TRdsDecoded d = test::DecodeRds(composite);

    ASSERT_TRUE(d.Synchronised);
    EXPECT_EQ(d.BadBlocks, 0u);
    // 6 s carry 68 whole groups, the first from the first bit.
    EXPECT_GE(d.GoodBlocks, 4u * 68);
    EXPECT_GE(d.Groups.size(), 68u);
    ASSERT_TRUE(d.Pi.has_value());
    EXPECT_EQ(*d.Pi, c.Settings.Pi);
    EXPECT_EQ(d.Pty, c.Settings.Pty);
    EXPECT_EQ(d.Tp, c.Settings.Tp);
    EXPECT_EQ(d.Ta, c.Settings.Ta);
    EXPECT_EQ(d.Stereo(), true);
    EXPECT_EQ(d.PsText(), c.ExpectedPs);
    EXPECT_EQ(d.Rt, c.ExpectedRt);
    EXPECT_TRUE(d.Clocks.empty()) << "no clock time unless asked for";
    // On the pilot's third harmonic, in phase or in quadrature.
    const double fromAxis = std::fabs(std::remainder(d.CarrierPhaseDegrees, 90.0));
    EXPECT_LT(fromAxis, 1.0) << d.CarrierPhaseDegrees;
    EXPECT_TRUE(d.MusicSpeech) << "music";
    // Only the stereo bit of the decoder information is set.
    EXPECT_EQ(d.DecoderInformation[1], false);
    EXPECT_EQ(d.DecoderInformation[2], false);
    EXPECT_EQ(d.DecoderInformation[3], false);

    // A receiver shows the name within a second and the whole text within five.
    ASSERT_FALSE(d.ServiceNames.empty());
    EXPECT_LE(d.ServiceNames.front().Sample + kGroupFrames, static_cast<size_t>(kRate));
    ASSERT_FALSE(d.RadioTexts.empty());
    EXPECT_LE(d.RadioTexts.front().Sample + kGroupFrames, static_cast<size_t>(5 * kRate));
    std::printf("%s: %zu good blocks, %zu bad; carrier at %.2f degrees from the pilot's third "
                "harmonic; PS after %.2f s, RadioText after %.2f s\n",
                c.Name, d.GoodBlocks, d.BadBlocks, d.CarrierPhaseDegrees,
                (d.ServiceNames.front().Sample + kGroupFrames) / kRate,
                (d.RadioTexts.front().Sample + kGroupFrames) / kRate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsFields,
    ::testing::Values(
        TFieldsCase{"DefaultLevelOnSilence", Station(), "QUORVEL ",
                    "Quorvel test transmission, RadioText read back", &kSilence, false},
        TFieldsCase{"UnderAStereoToneAllStages",
                    With(Station(), [](TRdsSettings& s) {
                        s.Tp = false;
                        s.Ta = true;
                        s.Pty = 31;
                    }),
                    "QUORVEL ", "Quorvel test transmission, RadioText read back", &kStereoTone,
                    true},
        TFieldsCase{"FullTextAndOddCharacters",
                    With(Station(),
                         [](TRdsSettings& s) {
                             s.Pi = 0x0001;
                             s.Ps = "Caf\xC3\xA9 FM";  // é is 0x82 in the table
                             s.Rt = std::string(64, 'x').replace(0, 5, "64 ch");
                             s.Pty = 0;
                         }),
                    "Caf\x82 FM ", std::string(64, 'x').replace(0, 5, "64 ch"), &kStereoTone,
                    false},
        TFieldsCase{"LowestAudibleLevel",
                    With(Station(), [](TRdsSettings& s) { s.LevelTenths = 5; }), "QUORVEL ",
                    "Quorvel test transmission, RadioText read back", &kStereoTone, true},
        TFieldsCase{"HighestLevel", With(Station(), [](TRdsSettings& s) { s.LevelTenths = 100; }),
                    "QUORVEL ", "Quorvel test transmission, RadioText read back", &kStereoTone,
                    true}),
    [](const ::testing::TestParamInfo<TFieldsCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Every buffer size and every correction: the bit clock and the carrier stay
// locked to the pilot, whatever length the buffers have and however many input
// frames a correction merges or adds.

struct TBufferCase {
    const char* Name;
    uint32_t Frames;
    TCorrectionKind Kind;
    uint32_t Step;
};

void PrintTo(const TBufferCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsBuffers : public RdsEncoder, public ::testing::WithParamInterface<TBufferCase> {};

TEST_P(RdsBuffers, NoBlockErrorsInAnyBufferOrCorrection) {
    const TBufferCase& c = GetParam();
    PublishRds(Station(), Station().Rt);
    ResetEncoderState();
    NumSam = c.Frames;
    const size_t frames = static_cast<size_t>(4 * kRate);
    // Each slot holds the buffer and the most a correction may read beyond it.
    const uint32_t slotFrames = c.Frames + 256;
    std::vector<int16_t> input;
    std::vector<float> output(2 * static_cast<size_t>(c.Frames)), composite;
    size_t inputPosition = 0;
    while (composite.size() < frames) {
        kStereoTone.Fill(inputPosition, slotFrames, input);
        EncodeBlock(input.data(), output.data(), c.Kind, c.Step, slotFrames);
        inputPosition += InputFramesConsumed(c.Frames, c.Kind, c.Step, slotFrames);
        for (uint32_t i = 0; i < c.Frames; ++i) composite.push_back(output[2 * i]);
    }
    const test::TRdsDecoded d = test::DecodeRds(composite);
    EXPECT_EQ(d.BadBlocks, 0u);
    EXPECT_GE(d.Groups.size(), 45u);  // 4 s: 45 whole groups
    EXPECT_EQ(d.PsText(), "QUORVEL ");
    EXPECT_EQ(d.Rt, Station().Rt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsBuffers,
    ::testing::Values(TBufferCase{"Smallest", 38, ckNone, 0},
                      TBufferCase{"OddSizeDropping", 1001, ckDrop, 37},
                      TBufferCase{"DefaultInserting", 9600, ckInsert, 50},
                      TBufferCase{"LargestDropping", 38400, ckDrop, 1000}),
    [](const ::testing::TestParamInfo<TBufferCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Clock time: a 4A group at the next group after each new minute, with the
// local offset, the date as a modified Julian day.

struct TClockCase {
    const char* Name;
    std::time_t Start;   // UTC at frame 0; one second before a new minute
    int OffsetSeconds;
    test::TRdsClockTime FirstMinute, NewMinute;
};

void PrintTo(const TClockCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsClock : public RdsEncoder, public ::testing::WithParamInterface<TClockCase> {};

TEST_P(RdsClock, EachNewMinuteIsSentOnce) {
    const TClockCase& c = GetParam();
    TRdsSettings settings = Station();
    settings.Ct = true;
    PublishRds(settings, settings.Rt);
    const size_t frames = static_cast<size_t>(3 * kRate);
    // As the offline encoder does: the stream position's time, once a buffer.
    const std::vector<float> composite = Encode(kSilence, frames, [&](size_t first) {
        PublishRdsClock(c.Start + static_cast<std::time_t>(first / 192000), c.OffsetSeconds);
    });
    const test::TRdsDecoded d = test::DecodeRds(composite);
    EXPECT_EQ(d.BadBlocks, 0u);
    // The first minute in the second group (the first, which receivers lose
    // while they find the groups, is never a clock group), the new one once,
    // at the first group after the buffer that published it (1 s).
    ASSERT_EQ(d.Clocks.size(), 2u);
    EXPECT_EQ(d.Clocks.front(), c.FirstMinute);
    EXPECT_GT(d.Clocks.front().Sample, kGroupFrames);
    EXPECT_LE(d.Clocks.front().Sample, 2 * kGroupFrames);
    EXPECT_EQ(d.Clocks.back(), c.NewMinute);
    EXPECT_GE(d.Clocks.back().Sample + kGroupFrames, static_cast<size_t>(kRate));
    EXPECT_LE(d.Clocks.back().Sample, static_cast<size_t>(kRate) + kBlockFrames + kGroupFrames);
}

// 2025-12-16 is MJD 61025 (Unix day 20438).
constexpr std::time_t kDay = 20438LL * 86400;

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsClock,
    ::testing::Values(
        TClockCase{"AheadOfUtc", kDay + 13 * 3600 + 46 * 60 + 59, 3600, {61025, 13, 46, 2, 0},
                   {61025, 13, 47, 2, 0}},
        TClockCase{"BehindUtcAtMidnight", kDay + 23 * 3600 + 59 * 60 + 59, -5 * 3600,
                   {61025, 23, 59, -10, 0}, {61026, 0, 0, -10, 0}},
        TClockCase{"HalfHourOffset", kDay + 7 * 3600 + 9 * 60 + 59, 5 * 3600 + 1800,
                   {61025, 7, 9, 11, 0}, {61025, 7, 10, 11, 0}}),
    [](const ::testing::TestParamInfo<TClockCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Changes while sending: at a later group, with no click.

struct TChangeCase {
    const char* Name;
    TRdsSettings Before, After;
    bool NewText;  // the RadioText differs: a new A/B flag
};

void PrintTo(const TChangeCase& c, std::ostream* os) {
    *os << c.Name;
}

class RdsChange : public RdsEncoder, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(RdsChange, TakesEffectAtALaterGroupWithoutAClick) {
    const TChangeCase& c = GetParam();
    const size_t frames = static_cast<size_t>(8 * kRate);
    const size_t changeFrame = 60 * kBlockFrames;  // 3 s: the first text is whole by then
    const std::vector<float> with = Encode(kStereoTone, frames, [&](size_t first) {
        if (first == 0)
            PublishRds(c.Before, c.Before.Rt);
        if (first == changeFrame)
            PublishRds(c.After, c.After.Rt);
    });
    const test::TRdsDecoded d = test::DecodeRds(with);
    EXPECT_EQ(d.BadBlocks, 0u);
    const std::array<uint8_t, 8> name = RdsServiceName(c.After.Ps);
    EXPECT_EQ(d.PsText(), std::string(name.begin(), name.end()));
    EXPECT_EQ(d.Pty, c.After.Pty);

    ASSERT_FALSE(d.RadioTexts.empty());
    if (c.NewText) {
        ASSERT_EQ(d.RadioTexts.size(), 2u);
        EXPECT_EQ(d.RadioTexts[0].Bytes, c.Before.Rt);
        EXPECT_EQ(d.RadioTexts[1].Bytes, c.After.Rt);
        EXPECT_NE(d.RadioTexts[0].AbFlag, d.RadioTexts[1].AbFlag);
        EXPECT_GT(d.RadioTexts[1].Sample, changeFrame);
    } else {
        EXPECT_EQ(d.RadioTexts.size(), 1u);
    }
    // Every group before the change carries the old content, every group that
    // starts a group's length after it the new.
    for (const test::TRdsGroup& g : d.Groups) {
        const int pty = (g.Blocks[test::rbB] >> 5) & 31;
        if (g.StartSample + kGroupFrames < changeFrame) {
            EXPECT_EQ(pty, c.Before.Pty) << g.StartSample;
        }
        if (g.StartSample > changeFrame + kGroupFrames) {
            EXPECT_EQ(pty, c.After.Pty) << g.StartSample;
        }
    }

    // No click: what RDS adds never exceeds the larger of the two levels.
    const std::vector<float> without = EncodeWithoutRds(kStereoTone, frames);
    const double added = Largest(Difference(with, without));
    const double level = std::max(RdsLevelFromTenths(c.Before.LevelTenths),
                                  RdsLevelFromTenths(c.After.LevelTenths));
    // Nor a step: the half second from the change holds no more outside the
    // band than the steady signal does.
    const std::vector<float> rds = Difference(with, without);
    const std::vector<float> around(rds.begin() + changeFrame,
                                    rds.begin() + changeFrame + static_cast<size_t>(kRate / 2));
    constexpr size_t kSize = 8192;
    const std::vector<double> power = PowerSpectrum(around, kSize);
    const double outsideDb =
        10.0 * std::log10((BandPower(power, kSize, 0.0, 53000.0) +
                           BandPower(power, kSize, 61000.0, kRate)) /
                          BandPower(power, kSize, 0.0, kRate));
    std::printf("%s: RDS adds at most %.6f, level %.4f; after the change %.1f dB outside "
                "53 .. 61 kHz\n",
                c.Name, added, level, outsideDb);
    EXPECT_LE(added, level * (1.0 + 1e-5));
    EXPECT_GE(added, level * 0.5);
    // A step of a quarter in the subcarrier's envelope spreads to about -60 dB.
    EXPECT_LT(outsideDb, -80.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RdsChange,
    ::testing::Values(
        TChangeCase{"NewRadioText", Station(),
                    With(Station(), [](TRdsSettings& s) { s.Rt = "Now playing: something else"; }),
                    true},
        TChangeCase{"NewNameAndType", Station(),
                    With(Station(),
                         [](TRdsSettings& s) {
                             s.Ps = "NEWNAME";
                             s.Pty = 5;
                         }),
                    false},
        TChangeCase{"LevelUpAndNewText", Station(),
                    With(Station(),
                         [](TRdsSettings& s) {
                             s.LevelTenths = 90;
                             s.Rt = "Louder";
                             s.Pty = 3;
                         }),
                    true}),
    [](const ::testing::TestParamInfo<TChangeCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Off again: the last symbols fade and the output is bit-identical to an
// encoder that never sent RDS.

TEST_F(RdsEncoder, SwitchedOffTheOutputReturnsToTheBitsWithoutRds) {
    const size_t frames = static_cast<size_t>(2 * kRate);
    const size_t offFrame = 10 * kBlockFrames;  // 0.5 s
    const std::vector<float> with = Encode(kStereoTone, frames, [&](size_t first) {
        TRdsSettings s = Station();
        s.On = first < offFrame;
        PublishRds(s, s.Rt);
    });
    const std::vector<float> without = EncodeWithoutRds(kStereoTone, frames);

    size_t lastDifference = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (Bits(with[i]) != Bits(without[i]))
            lastDifference = i;
    }
    // The group under way is finished, then its last symbol's tail.
    EXPECT_GT(lastDifference, offFrame);
    EXPECT_LT(lastDifference, offFrame + kGroupFrames + RdsSymbolFrames());
    EXPECT_EQ(FirstBitDifference(with.data() + lastDifference + 1,
                                 without.data() + lastDifference + 1,
                                 frames - lastDifference - 1),
              -1);
    // The fade is no click either.
    EXPECT_LE(Largest(Difference(with, without), offFrame), RdsLevelFromTenths(40) * (1.0 + 1e-5));
    std::printf("RDS off at %.3f s: bit-identical again from %.3f s\n", offFrame / kRate,
                (lastDifference + 1) / kRate);
}

// ---------------------------------------------------------------------------
// The band: the data channel is the difference between the composite with and
// without RDS; its power spectrum must lie within 57 +- 3 kHz, with next to
// nothing in the stereo band below 53 kHz.

TEST_F(RdsEncoder, DataChannelStaysWithinItsBand) {
    const size_t frames = static_cast<size_t>(3 * kRate);
    TRdsSettings s = Station();
    PublishRds(s, s.Rt);
    const std::vector<float> with = Encode(kStereoTone, frames);
    const std::vector<float> without = EncodeWithoutRds(kStereoTone, frames);
    const std::vector<float> rds = Difference(with, without);

    constexpr size_t kSize = 16384;
    const std::vector<double> power = PowerSpectrum(rds, kSize);
    const double total = BandPower(power, kSize, 0.0, kRate);
    const double below53 = BandPower(power, kSize, 0.0, 53000.0);
    const double outside = below53 + BandPower(power, kSize, 60000.0, kRate);
    const double belowDb = 10.0 * std::log10(below53 / total);
    const double outsideDb = 10.0 * std::log10(outside / total);
    double rms = 0.0;
    for (float v : rds) rms += double(v) * v;
    rms = std::sqrt(rms / rds.size());
    std::printf("RDS at level 4 %%: peak %.5f, rms %.5f; power below 53 kHz %.1f dB, outside "
                "57 +- 3 kHz %.1f dB, both relative to the RDS power\n",
                Largest(rds), rms, belowDb, outsideDb);
    RecordProperty("rds_below_53k_db", std::to_string(belowDb));
    EXPECT_LT(belowDb, -80.0);
    EXPECT_LT(outsideDb, -80.0);
}

// ---------------------------------------------------------------------------
// The pilot and the stereo signal with RDS on are what they are without it:
// a tone on the left only at the balanced level, read by the tests' stereo
// decoder, for each kind of carrier.

struct TStereoReading {
    test::PilotEstimate Pilot;
    double Left = 0.0, SeparationDb = 0.0;
};

TStereoReading ReadStereo(const std::vector<float>& composite) {
    const test::DecodedStereo decoded = test::DecodeMpx(composite, kRate);
    const size_t begin = static_cast<size_t>(kRate / 10), count = static_cast<size_t>(kRate);
    const double left = test::ToneAmplitude(decoded.Left, kRate, 1000.0, begin, count);
    const double right = test::ToneAmplitude(decoded.Right, kRate, 1000.0, begin, count);
    return {decoded.Pilot, left, 20.0 * std::log10(left / right)};
}

TEST_F(RdsEncoder, PilotAndSeparationAsWithoutRds) {
    const TTone leftOnly{1000.0, 0.5, 0.0, 0.0};
    const size_t frames = static_cast<size_t>(1.2 * kRate);
    for (const TCarrierPrecision precision :
         {TCarrierPrecision::Recurrence, TCarrierPrecision::ExactPeriod}) {
        const bool precise = precision == TCarrierPrecision::ExactPeriod;
        SCOPED_TRACE(precise ? "exact-period carriers" : "recurrence carriers");
        ReleaseCarrierTables();
        BuildCarrierTables(precision);
        ChainParams.Level38k = Level38kFromPosition(860);  // 86 %: balanced
        const TStereoReading without = ReadStereo(EncodeWithoutRds(leftOnly, frames));
        PublishRds(Station(), Station().Rt);
        const std::vector<float> composite = Encode(leftOnly, frames);
        const TStereoReading with = ReadStereo(composite);
        // And RDS itself is read as well on either kind of carrier.
        const test::TRdsDecoded rds = test::DecodeRds(composite);
        EXPECT_EQ(rds.BadBlocks, 0u);
        EXPECT_GE(rds.GoodBlocks, 4u * 13);
        EXPECT_LT(std::fabs(rds.CarrierPhaseDegrees), 1.0);
        std::printf("%s: RDS %zu good blocks, %zu bad, carrier at %.3f degrees from the pilot's "
                    "third harmonic\n",
                    precise ? "exact-period" : "recurrence", rds.GoodBlocks, rds.BadBlocks,
                    rds.CarrierPhaseDegrees);
        std::printf("%s: pilot %.4f Hz %.6f with RDS, %.4f Hz %.6f without; separation %.1f dB "
                    "with RDS, %.1f dB without\n",
                    precise ? "exact-period" : "recurrence", with.Pilot.FrequencyHz,
                    with.Pilot.Amplitude, without.Pilot.FrequencyHz, without.Pilot.Amplitude,
                    with.SeparationDb, without.SeparationDb);
        EXPECT_NEAR(with.Pilot.FrequencyHz, without.Pilot.FrequencyHz, 0.001);
        EXPECT_NEAR(with.Pilot.Amplitude, without.Pilot.Amplitude, 0.08 * 1e-5);
        EXPECT_NEAR(with.Left, without.Left, without.Left * 1e-5);
        EXPECT_NEAR(with.SeparationDb, without.SeparationDb, precise ? 3.0 : 0.5);
        if (precise) {
            EXPECT_GE(with.SeparationDb, 85.0);
        }
    }
}

}  // namespace
}  // namespace quorvel

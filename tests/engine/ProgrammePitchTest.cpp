// The programme's pitch through the engine on simulated devices whose clocks
// differ and whose buffers come back as a real host hands them back: in bursts
// and late. A 1 kHz tone at its true frequency goes in; the tone that comes out
// is measured in true time, in 5-s windows, from its phase (0.05-s stretches,
// each a whole number of tone and pilot periods).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "signal/BlockEncoder.h"
#include "signal/ChainParams.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

constexpr double kTone = 1000.0;
constexpr uint32_t kStretch = kSimSampleRate / 20;  // 0.05 s of output frames
// A slow tone beside it tells the delay: its 1-s period tells delays apart far
// beyond a buffer, and a second of output holds one whole period.
constexpr double kDelayTone = 1.0;

// A tone's phase in each stretch of the output, one complex sum per stretch.
class TToneMeter {
  public:
    TToneMeter(double tone, uint32_t stretch)
        : step_(std::polar(1.0, 2 * M_PI * tone / kSimSampleRate)), stretch_(stretch) {}
    // `endSeconds`: the true moment the last of the frames played.
    void Add(const float* frames, uint32_t count, double endSeconds) {
        for (uint32_t i = 0; i < count; ++i) {
            if (inStretch_ == 0)
                starts_.push_back(endSeconds - static_cast<double>(count - i) / kSimSampleRate);
            sum_ += static_cast<double>(frames[2 * i]) * std::conj(rotor_);
            rotor_ *= step_;
            if (++inStretch_ == stretch_) {
                phases_.push_back(std::arg(sum_));
                sum_ = 0;
                inStretch_ = 0;
                rotor_ /= std::abs(rotor_);
            }
        }
    }
    // The tone's frequency over stretches [first, first + count), as a ppm
    // offset from kTone, on an output clock of `outputRate` frames per second.
    double OffsetPpm(size_t first, size_t count, double outputRate) const {
        double turned = 0;
        for (size_t k = first + 1; k < first + count; ++k)
            turned += std::remainder(phases_[k] - phases_[k - 1], 2 * M_PI);
        const double cyclesPerFrame =
            kTone / kSimSampleRate +
            turned / (2 * M_PI * static_cast<double>((count - 1) * kStretch));
        return (cyclesPerFrame * outputRate - kTone) / kTone * 1e6;
    }
    size_t Stretches() const { return phases_.size(); }
    double Phase(size_t stretch) const { return phases_[stretch]; }
    // The true moment the stretch began to play.
    double Start(size_t stretch) const { return starts_[stretch]; }

  private:
    const std::complex<double> step_;
    const uint32_t stretch_;
    std::complex<double> rotor_ = 1.0;
    std::complex<double> sum_ = 0;
    uint32_t inStretch_ = 0;
    std::vector<double> phases_;
    std::vector<double> starts_;
};

struct TPitchCase {
    const char* Name;
    double InputPpm;
    int Position;
};

void PrintTo(const TPitchCase& c, std::ostream* out) {
    *out << c.Name;
}

class ProgrammePitch : public ::testing::TestWithParam<TPitchCase> {
  protected:
    void SetUp() override {
        SetChainDefaults();
        rig_.Sim.SetRateOffsetPpm(kIn, WAVE_MAPPER, GetParam().InputPpm);
        // The rhythm the PortAudio layer showed: input back every 12.5 ms,
        // output in 50-ms callbacks, each up to a few milliseconds late.
        rig_.Sim.SetRhythm(kIn, WAVE_MAPPER, 0.0125, 0.004);
        rig_.Sim.SetRhythm(kOut, WAVE_MAPPER, 0.05, 0.008);
        const double inputRate = kSimSampleRate * (1 + GetParam().InputPpm * 1e-6);
        rig_.Sim.SetSignal(
            WAVE_MAPPER, [inputRate](int16_t* frames, uint32_t count, uint64_t first) {
                for (uint32_t i = 0; i < count; ++i) {
                    const double t = static_cast<double>(first + i) / inputRate;
                    const auto sample =
                        static_cast<int16_t>(8000 * std::sin(2 * M_PI * kTone * t) +
                                             8000 * std::sin(2 * M_PI * kDelayTone * t));
                    frames[2 * i] = frames[2 * i + 1] = sample;
                }
            });
        rig_.Sim.SetSink(WAVE_MAPPER, [this](const float* frames, uint32_t count, double end) {
            meter_.Add(frames, count, end);
            delayMeter_.Add(frames, count, end);
        });
    }
    static void SetChainDefaults() {
        ChainParams.PreEmphasisOn.store(false);
        ChainParams.ClipperOn.store(false);
        ChainParams.CutOffOn.store(false);
    }
    // Every 5-s window from `fromSeconds` on.
    void ExpectPitchWithin(double ppm, double fromSeconds) {
        const size_t window = 100;  // stretches
        ASSERT_GE(meter_.Stretches(), static_cast<size_t>(fromSeconds * 20) + 2 * window);
        double worst = 0;
        for (size_t first = static_cast<size_t>(fromSeconds * 20);
             first + window <= meter_.Stretches(); first += window / 2) {
            const double offset = meter_.OffsetPpm(first, window, kSimSampleRate);
            EXPECT_NEAR(offset, 0.0, ppm) << "window from " << first / 20.0 << " s";
            worst = std::max(worst, std::fabs(offset));
        }
        std::printf("[ pitch    ] %s: worst 5-s window %.2f ppm off, %zu windows\n",
                    GetParam().Name, worst, (meter_.Stretches() - window) / (window / 2));
    }

    // Seconds by which the programme leaves later at the end of the run than
    // at `seconds` of output into it: the true time that passed between the two
    // stretches, less the programme time (the slow tone's turn over the frames
    // played between them, at the true pitch).
    double DelayChangeSince(double seconds) const {
        const size_t first = static_cast<size_t>(seconds);
        const size_t last = delayMeter_.Stretches() - 1;
        const double frames = static_cast<double>((last - first) * kSimSampleRate);
        const double turned =
            std::remainder(delayMeter_.Phase(last) - delayMeter_.Phase(first), 2 * M_PI);
        const double programme = frames / kSimSampleRate + turned / (2 * M_PI * kDelayTone);
        return delayMeter_.Start(last) - delayMeter_.Start(first) - programme;
    }

    // The output stops for 6.6 buffer times (a stall of the host, shorter than
    // the input's reserve of 15 buffers), or plays 3 buffers of silence ahead
    // of a buffer that came too late (`dry`): the backlog it leaves goes at
    // once, counted once, and neither the pitch nor the delay is left off:
    // whole buffers are dropped, so what stays of the backlog is at most half
    // a buffer either way (the 5 Hz phase reads to a millisecond or two).
    void ExpectBacklogDroppedAtOnce(bool dry = false) {
        ASSERT_TRUE(rig_.Engine.StartStream());
        rig_.Run(15.0, 0.01);
        const double stall = (dry ? 3.0 : 6.6) * rig_.BufferSeconds();
        if (dry) {
            rig_.Sim.PlayDry(WAVE_MAPPER, stall);
        } else {
            rig_.Sim.SetStalled(kOut, WAVE_MAPPER, true);
            rig_.Run(stall, 0.01);
            rig_.Sim.SetStalled(kOut, WAVE_MAPPER, false);
        }
        rig_.Run(25.0, 0.01);
        EXPECT_EQ(rig_.Engine.Rc.load(), 0);
        EXPECT_EQ(rig_.Engine.BacklogDrops.load(), 1u);
        // Against the delay before the stall, measured at 13 s.
        EXPECT_NEAR(DelayChangeSince(13.0), 0.0, rig_.BufferSeconds() / 2 + 0.002);
        const TStreamEngine& e = rig_.Engine;
        EXPECT_EQ(e.TotalFramesRecorded.load(),
                  e.TotalFramesConsumed.load() + e.TotalFramesDropped.load() + WaitingFrames(e));
        ExpectPitchWithin(20.0, 20.0 + stall);
        rig_.Engine.StopStream();
    }

    TVirtualRig rig_{GetParam().Position};
    TToneMeter meter_{kTone, kStretch};
    TToneMeter delayMeter_{kDelayTone, kSimSampleRate};
};

TEST_P(ProgrammePitch, KeepsTheSourcesPitchAfterTenSecondsWithoutARestart) {
    ASSERT_TRUE(rig_.Engine.StartStream());
    rig_.Run(60.0, 0.01);
    EXPECT_EQ(rig_.Engine.Rc.load(), 0);
    EXPECT_EQ(rig_.Engine.BacklogDrops.load(), 0u);
    EXPECT_NEAR(rig_.Engine.ClockRatioPpm.load(), GetParam().InputPpm, 5.0);
    ExpectPitchWithin(20.0, 10.0);
    rig_.Engine.StopStream();
}

TEST_P(ProgrammePitch, DropsTheBacklogOfAStallAtOnce) {
    ExpectBacklogDroppedAtOnce();
}

INSTANTIATE_TEST_SUITE_P(Clocks, ProgrammePitch,
                         ::testing::Values(TPitchCase{"Default_plus100", 100, 192000},
                                           TPitchCase{"Default_minus100", -100, 192000},
                                           TPitchCase{"Default_plus1000", 1000, 192000},
                                           TPitchCase{"Default_minus1000", -1000, 192000},
                                           TPitchCase{"TenMs_plus1000", 1000, 38400},
                                           TPitchCase{"TenMs_minus1000", -1000, 38400}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stamps that wander by milliseconds (a sound server's) are no ground for a
// rate: the counts decide, and find a backlog only to a whole buffer. The
// readings' mean still tells the delay closely enough to leave it within a
// buffer of where it was. One clock for both devices, as on one server.
class WanderingStamps : public ProgrammePitch {
  protected:
    void SetUp() override {
        ProgrammePitch::SetUp();
        rig_.Sim.SetStampWander(kIn, WAVE_MAPPER, 0.010);
        rig_.Sim.SetStampWander(kOut, WAVE_MAPPER, 0.010);
    }
};

TEST_P(WanderingStamps, DropTheBacklogOfAStallAtOnce) {
    ExpectBacklogDroppedAtOnce();
    EXPECT_TRUE(rig_.Engine.DelayKnown.load());
}

INSTANTIATE_TEST_SUITE_P(OneClock, WanderingStamps,
                         ::testing::Values(TPitchCase{"Default", 0, 192000},
                                           TPitchCase{"TenMs", 0, 38400}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A sound server's stamps are its own estimate: as steady as a card's, so
// they pass for good timing, yet they ran up to 2000 ppm off the clock for
// tens of seconds on the project's server. Its devices say so, and the
// counts decide the rate: one clock for both, so the programme plays at its
// true pitch.
class ServerStamps : public ProgrammePitch {
  protected:
    void SetUp() override {
        ProgrammePitch::SetUp();
        rig_.Sim.SetServerStamps(kIn, WAVE_MAPPER, -800);
        rig_.Sim.SetServerStamps(kOut, WAVE_MAPPER, 1200);
    }
};

TEST_P(ServerStamps, DecideNoRate) {
    ASSERT_TRUE(rig_.Engine.StartStream());
    rig_.Run(40.0, 0.01);
    EXPECT_EQ(rig_.Engine.Rc.load(), 0);
    EXPECT_EQ(rig_.Engine.ClockRatioPpm.load(), 0.0);
    ExpectPitchWithin(20.0, 5.0);
    rig_.Engine.StopStream();
}

// The output's buffers come back late (in 50-ms bursts), as a sound server's
// do, so at 10-ms buffers the counts start several units up. That is no clock
// offset: nothing is dropped at the start, and the programme is at its pitch
// from the first second on.
TEST_P(ServerStamps, StartAtPitch) {
    ASSERT_TRUE(rig_.Engine.StartStream());
    rig_.Run(15.0, 0.01);
    EXPECT_EQ(rig_.Engine.Rc.load(), 0);
    EXPECT_EQ(rig_.Engine.SCup.load(), 0u);
    EXPECT_EQ(rig_.Engine.SCdown.load(), 0u);
    ExpectPitchWithin(20.0, 1.0);
    rig_.Engine.StopStream();
}

// An output that played three buffers of silence because a buffer came too
// late, as the project's server's did now and then at 10-ms buffers: a step of
// three in counts that jitter by more than that at 10 ms, and no clock offset
// for the programme's pitch to follow.
TEST_P(ServerStamps, DropTheSilenceAnOutputPlayedAtOnce) {
    ExpectBacklogDroppedAtOnce(true);
}

INSTANTIATE_TEST_SUITE_P(OneClock, ServerStamps,
                         ::testing::Values(TPitchCase{"Default", 0, 192000},
                                           TPitchCase{"TenMs", 0, 38400}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorvel::testing

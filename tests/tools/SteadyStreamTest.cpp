// quorvel-run from one device of the private sound server to the other (one
// clock for both), judged by what comes out: a 1 kHz tone's pitch in every
// 5-s window, the pilot in every 10 ms, and the delay, read from the phase of
// a 5 Hz tone that rides along (its 200-ms period tells delays apart by far
// more than a buffer).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;
constexpr size_t kPilotBlock = 1920;  // 10 ms: 190 pilot periods
constexpr size_t kStretch = 9600;     // 50 ms: 50 periods of the 1 kHz tone
constexpr double kWindowSeconds = 5.0;

// Where the pilot is on: from its first to its last 10-ms block.
struct TOnAir {
    size_t First = 0, Last = 0;  // frames
};

TOnAir FindPilot(const std::vector<float>& composite) {
    TOnAir on;
    bool found = false;
    for (size_t at = 0; at + kPilotBlock <= composite.size(); at += kPilotBlock) {
        if (MeasureTone(composite, at, kPilotBlock, 19000).Amplitude < 0.04)
            continue;
        if (!found)
            on.First = at;
        found = true;
        on.Last = at + kPilotBlock;
    }
    return on;
}

// 10-ms blocks in [first, last) where the pilot is missing, off its level or
// off its phase: each one a gap or a jump in the output.
int PilotBreaks(const std::vector<float>& composite, size_t first, size_t last) {
    const double phase = MeasureTone(composite, first, kPilotBlock, 19000).Phase;
    int breaks = 0;
    for (size_t at = first; at + kPilotBlock <= last; at += kPilotBlock) {
        const TTone pilot = MeasureTone(composite, at, kPilotBlock, 19000);
        if (std::fabs(pilot.Amplitude - 0.08) > 0.004 ||
            std::fabs(std::remainder(pilot.Phase - phase, 2 * M_PI)) > 0.05)
            ++breaks;
    }
    return breaks;
}

// The 1 kHz tone's frequency over [first, first + 5 s), as ppm off 1 kHz: from
// the phase it gains from one 50-ms stretch to the next.
double PitchOffsetPpm(const std::vector<float>& composite, size_t first) {
    const size_t stretches = static_cast<size_t>(kWindowSeconds * kRate) / kStretch;
    double turned = 0;
    double last = MeasureTone(composite, first, kStretch, 1000).Phase;
    for (size_t k = 1; k < stretches; ++k) {
        const double phase = MeasureTone(composite, first + k * kStretch, kStretch, 1000).Phase;
        turned += std::remainder(phase - last, 2 * M_PI);
        last = phase;
    }
    const double seconds = static_cast<double>((stretches - 1) * kStretch) / kRate;
    return turned / (2 * M_PI * seconds) / 1000.0 * 1e6;
}

// Seconds by which the 5 Hz tone at `at` comes later than it would at `reference`.
double DelayChange(const std::vector<float>& composite, size_t reference, size_t at) {
    const size_t second = static_cast<size_t>(kRate);
    auto absolute = [&](size_t from) {
        return MeasureTone(composite, from, second, 5).Phase -
               2 * M_PI * 5 * static_cast<double>(from) / kRate;
    };
    return -std::remainder(absolute(at) - absolute(reference), 2 * M_PI) / (2 * M_PI * 5);
}

struct TSteadyCase {
    const char* Name;
    const char* Buffer;  // slider position
    double BufferSeconds;
    double Seconds;  // of the run
    double StopAt;   // SIGSTOP for 0.5 s at this second of the run; 0: none
};

void PrintTo(const TSteadyCase& c, std::ostream* out) {
    *out << c.Name;
}

class SteadyStream : public ::testing::TestWithParam<TSteadyCase> {};

TEST_P(SteadyStream, KeepsPitchDelayAndPilot) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const TSteadyCase& c = GetParam();
    // 1 kHz for the pitch and 5 Hz for the delay, the same on both channels.
    TServerPlayer player("sine 1000 sine 5", "remix 1v0.4,2v0.3 1v0.4,2v0.3");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TCompositeRecorder recorder(500);  // rides out a busy machine: a gap in it is one on air
    ToolProcess run(RunnerBinary(), {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds",
                                     std::to_string(static_cast<int>(c.Seconds)), "--buffer",
                                     c.Buffer, "--no-preemphasis", "--no-clipper"});
    if (c.StopAt > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(c.StopAt));
        run.Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.Signal(SIGCONT);
    }
    const ToolResult result = run.Wait();
    recorder.Stop();
    ASSERT_EQ(result.ExitCode, 0) << result.Err;

    const std::vector<float> composite = recorder.Left();
    const TOnAir on = FindPilot(composite);
    const size_t second = static_cast<size_t>(kRate);
    ASSERT_GT(on.Last, on.First + static_cast<size_t>(c.Seconds - 1) * second)
        << "the stream was not on air for its run";
    // Pitch: every 5-s window from 5 s after the start, or 5 s after the stop.
    const size_t steadyFrom =
        on.First + static_cast<size_t>((c.StopAt > 0 ? c.StopAt + 5.5 : 5.0) * kRate);
    const size_t end = on.Last - second / 2;
    int windows = 0;
    double worst = 0;
    for (size_t at = steadyFrom; at + static_cast<size_t>(kWindowSeconds * kRate) <= end;
         at += static_cast<size_t>(kWindowSeconds * kRate), ++windows) {
        const double offset = PitchOffsetPpm(composite, at);
        EXPECT_NEAR(offset, 0.0, 20.0)
            << "window from " << static_cast<double>(at - on.First) / kRate << " s";
        worst = std::max(worst, std::fabs(offset));
    }
    EXPECT_GE(windows, 2);
    std::printf("[ pitch    ] %s: worst of %d 5-s windows %.2f ppm off\n", c.Name, windows, worst);

    if (c.StopAt > 0) {
        // The backlog the stop left is gone: the delay is back within a buffer
        // (a sound server's device is followed by its whole-buffer counts,
        // and then by the readings' mean, which leave at most half a buffer
        // more or less than a buffer less; the 5 Hz phase reads to a
        // millisecond or two).
        const size_t before = on.First + static_cast<size_t>((c.StopAt - 2) * kRate);
        const double change = DelayChange(composite, before, steadyFrom);
        std::printf("[ delay    ] %+.1f ms after the stop\n", change * 1e3);
        EXPECT_NEAR(change, 0.0, c.BufferSeconds + 0.005);
        EXPECT_NE(result.Out.find("backlogs dropped"), std::string::npos) << result.Out;
    } else {
        // Nothing interrupted: no restart, and the pilot in every 10 ms.
        EXPECT_NE(result.Out.find(" 0 automatic restarts"), std::string::npos) << result.Out;
        const int breaks = PilotBreaks(composite, on.First + second / 2, end);
        EXPECT_EQ(breaks, 0);
        // And the delay stays where it settled (the first seconds may move it
        // by a few milliseconds while the counts settle).
        const double drift = DelayChange(composite, on.First + 5 * second, end - second);
        EXPECT_NEAR(drift, 0.0, 0.002);
        std::printf("[ pilot    ] %d breaks in 10-ms windows; [ delay    ] %+.2f ms from 5 s on\n",
                    breaks, drift * 1e3);
    }
    // The engine's own reading of the delay from input to output, last said.
    const size_t said = result.Out.rfind(", delay ");
    if (said != std::string::npos)
        std::printf("[ delay    ] quorvel-run read %s\n",
                    result.Out.substr(said + 8, result.Out.find(',', said + 8) - said - 8).c_str());
    if (HasFailure())
        std::printf("quorvel-run said:\n%s\n", result.Out.c_str());
}

// 10-ms buffers: the slider's 38400, the shortest that holds on the idle
// test server.
INSTANTIATE_TEST_SUITE_P(Runs, SteadyStream,
                         ::testing::Values(TSteadyCase{"DefaultBuffer", "192000", 0.05, 16, 0},
                                           TSteadyCase{"StoppedForHalfASecond", "192000", 0.05, 24,
                                                       6},
                                           TSteadyCase{"TenMsBuffers", "38400", 0.01, 16, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorvel::test

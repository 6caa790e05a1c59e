// quorvel-run's RDS clock time on the private sound server, across a real
// minute edge: the 4A group that announces the minute must end within 0.1 s of
// that edge as it leaves device B, as IEC 62106 asks. The composite is
// recorded with the wall-clock moment of its first frame and read back by the
// tests' RDS receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;
constexpr double kGroupSeconds = 104.0 / 1187.5;
// The recorder asks the server to hold 10 ms: the recording's start as
// measured lies up to that much after the true one (see TCompositeRecorder).
constexpr int kRecorderLatencyMs = 10;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::time_t UtcOf(const TRdsClockTime& clock) {
    constexpr uint32_t kMjdOfUnixEpoch = 40587;
    return static_cast<std::time_t>(clock.Mjd - kMjdOfUnixEpoch) * 86400 + clock.Hour * 3600 +
           clock.Minute * 60;
}

// Sleeps until `second` seconds into a minute, with at least 12 s to the edge
// after it: the stream then runs steadily well before the edge.
void WaitForSecondOfMinute(double second) {
    const double now = WallSeconds();
    const double into = std::fmod(now, 60.0);
    const double wait = into <= second ? second - into : 60.0 - into + second;
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

TEST(RunClockTimeOnTheServer, TheMinutesGroupEndsOnTheEdgeAsItLeavesTheOutput) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    WaitForSecondOfMinute(47.0);
    const std::time_t edge = static_cast<std::time_t>(WallSeconds()) / 60 * 60 + 60;
    TCompositeRecorder recorder(kRecorderLatencyMs, true);
    const ToolResult run = RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out",
                                      "--seconds", "19", "--rds-pi", "C201", "--rds-ct"});
    recorder.Stop();
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const double start = recorder.WallClockStart();
    ASSERT_GT(start, 0.0) << "nothing was recorded";

    const TRdsDecoded rds = DecodeRds(recorder.Left());
    ASSERT_TRUE(rds.Synchronised);
    const auto announced = std::find_if(rds.Clocks.begin(), rds.Clocks.end(),
                                        [&](const auto& c) { return UtcOf(c) == edge; });
    ASSERT_NE(announced, rds.Clocks.end()) << "no 4A group announced the minute of the edge";
    const double groupEnd =
        start + static_cast<double>(announced->Sample) / kRate + kGroupSeconds;
    const double off = groupEnd - static_cast<double>(edge);
    std::printf("the 4A group of %02d:%02d UTC ends %+.1f ms from the edge as it leaves "
                "(the recording's start measured up to %d ms late)\n",
                announced->Hour, announced->Minute, off * 1000.0, kRecorderLatencyMs);
    RecordProperty("clock_group_end_ms", std::to_string(off * 1000.0));
    EXPECT_NEAR(off, 0.0, 0.1);
    // The minute under way at the start, and the one of the edge: no other.
    for (const auto& clock : rds.Clocks)
        EXPECT_TRUE(UtcOf(clock) == edge || UtcOf(clock) == edge - 60) << UtcOf(clock);
}

}  // namespace
}  // namespace quorvel::test

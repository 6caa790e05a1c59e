// quorvel-run on the private sound server for over a minute, as a station
// runs it: RDS with clock time, the MPX power limiter on, and the worst
// programme there is, full-scale white noise on left and right, independent.
// One stream, recorded once from device B's monitor with the wall-clock moment
// of its first frame (a stream of a minute is long for a test), is judged
// twice:
//   - the 4A group that announces the minute must end within 0.1 s of that
//     edge as it leaves device B, as IEC 62106 asks (read back by the tests'
//     RDS receiver);
//   - the multiplex power of every 60-s window of the stream must stay at or
//     below the threshold, for programme 6 dB over it (ITU-R BS.412).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/tools/MpxPower.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;
constexpr size_t kBlock = 1920;  // 10 ms
constexpr double kGroupSeconds = 104.0 / 1187.5;
// The recorder asks the server to hold 10 ms: the recording's start as
// measured lies up to that much after the true one (see TCompositeRecorder).
constexpr int kRecorderLatencyMs = 10;
// A minute of windows and six seconds more, as quorvel-encode's test has.
constexpr int kRunSeconds = 66;
// The stream runs steadily for this long before the minute edge it is judged at.
constexpr double kLeadSeconds = 12.0;
// Full-scale independent white noise through the default chain with RDS
// measures 4.3 dBr (4.26 in a stream on this server without the limiter, and
// from quorvel-encode alike): the threshold 6 dB under it, to the 0.1 dB the
// option takes.
constexpr double kThresholdDbr = -1.8;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::time_t UtcOf(const TRdsClockTime& clock) {
    constexpr uint32_t kMjdOfUnixEpoch = 40587;
    return static_cast<std::time_t>(clock.Mjd - kMjdOfUnixEpoch) * 86400 + clock.Hour * 3600 +
           clock.Minute * 60;
}

// Returns at once when the next minute edge is at least kLeadSeconds away,
// else 1 s after that edge; either way the next edge falls between 12 and 60 s
// into a stream started now, inside the run.
void WaitForAnEdgeAhead() {
    const double toEdge = 60.0 - std::fmod(WallSeconds(), 60.0);
    if (toEdge < kLeadSeconds)
        std::this_thread::sleep_for(std::chrono::duration<double>(toEdge + 1.0));
}

// The 10-ms blocks of the recording that carry the pilot (8 %), first to last:
// the stream as it left, without the silence before and after it.
std::vector<float> StreamPart(const std::vector<float>& recorded) {
    auto pilotIn = [&](size_t at) { return MeasureTone(recorded, at, kBlock, 19000).Amplitude >= 0.04; };
    size_t first = 0;
    while (first + kBlock <= recorded.size() && !pilotIn(first)) first += kBlock;
    size_t end = first;
    for (size_t at = first; at + kBlock <= recorded.size(); at += kBlock)
        if (pilotIn(at))
            end = at + kBlock;
    return std::vector<float>(recorded.begin() + first, recorded.begin() + end);
}

// The stream, recorded once for both tests.
struct TMinuteStream {
    ToolResult Run;
    std::vector<float> Recorded;  // left channel: the composite
    double WallClockStart = 0;    // of the recording's first frame
    std::time_t Edge = 0;         // the minute edge inside the run
};

class BroadcastStagesOnTheServer : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Stream = new TMinuteStream;
        if (!SoundServerMissing().empty())
            return;  // each test fails (or skips) on it
        WaitForAnEdgeAhead();
        Stream->Edge = static_cast<std::time_t>(WallSeconds()) / 60 * 60 + 60;
        TServerPlayer player("whitenoise whitenoise", "remix 1 2");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TCompositeRecorder recorder(kRecorderLatencyMs, true);
        char threshold[16];
        std::snprintf(threshold, sizeof threshold, "%.1f", kThresholdDbr);
        Stream->Run = RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds",
                                 std::to_string(kRunSeconds), "--rds-pi", "C201", "--rds-ct",
                                 "--mpx-power-limit", "--mpx-power-threshold", threshold});
        recorder.Stop();
        Stream->WallClockStart = recorder.WallClockStart();
        Stream->Recorded = recorder.Left();
    }
    static void TearDownTestSuite() {
        delete Stream;
        Stream = nullptr;
    }

    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        ASSERT_EQ(Stream->Run.ExitCode, 0) << Stream->Run.Err;
        ASSERT_GT(Stream->WallClockStart, 0.0) << "nothing was recorded";
    }

    static TMinuteStream* Stream;
};

TMinuteStream* BroadcastStagesOnTheServer::Stream = nullptr;

TEST_F(BroadcastStagesOnTheServer, TheMinutesGroupEndsOnTheEdgeAsItLeavesTheOutput) {
    const TRdsDecoded rds = DecodeRds(Stream->Recorded);
    ASSERT_TRUE(rds.Synchronised);
    const std::time_t edge = Stream->Edge;
    const auto announced = std::find_if(rds.Clocks.begin(), rds.Clocks.end(),
                                        [&](const auto& c) { return UtcOf(c) == edge; });
    ASSERT_NE(announced, rds.Clocks.end()) << "no 4A group announced the minute of the edge";
    const double groupEnd = Stream->WallClockStart +
                            static_cast<double>(announced->Sample) / kRate + kGroupSeconds;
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

TEST_F(BroadcastStagesOnTheServer, EveryMinuteOfTheStreamStaysAtTheMpxPowerThreshold) {
    const std::vector<float> stream = StreamPart(Stream->Recorded);
    const std::vector<double> windows = WindowPowersDbr(stream);
    ASSERT_FALSE(windows.empty()) << "the stream lasted " << stream.size() / kRate
                                  << " s, less than a minute";
    const double highest = *std::max_element(windows.begin(), windows.end());
    const double lowest = *std::min_element(windows.begin(), windows.end());
    // The limiter holds the power at the threshold, not far under it: the
    // last 40 s within 1 dB of it.
    const std::vector<float> last(stream.end() - 40 * static_cast<size_t>(kRate), stream.end());
    const double lastDbr = PowerDbr(last);
    std::printf("%.1f s of stream, %zu windows of 60 s: %.2f .. %.2f dBr, the last 40 s %.2f dBr, "
                "threshold %.1f dBr\n",
                stream.size() / kRate, windows.size(), lowest, highest, lastDbr, kThresholdDbr);
    RecordProperty("mpx_power_highest_dbr", std::to_string(highest));
    RecordProperty("mpx_power_lowest_dbr", std::to_string(lowest));
    EXPECT_LE(highest, kThresholdDbr);
    EXPECT_GT(lastDbr, kThresholdDbr - 1.0);
}

}  // namespace
}  // namespace quorvel::test

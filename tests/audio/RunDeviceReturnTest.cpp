// quorvel-run on devices that come late or go away and come back: the
// private sound server killed before the run starts or while it streams, and
// started again. The run keeps the devices it was told to use, waits for them
// and streams again within 2 s of the server's return, which the test hears as
// the pilot in the output device's monitor. A person who names a device the
// running server does not have is told so at once. A missing server fails
// these tests.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/RunServerOutage.h"
#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

using TClock = std::chrono::steady_clock;

// The longest a run may take from the server's return to its stream.
constexpr double kBackWithin = 2.0;

double SecondsSince(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

// Seconds from `since` until the pilot shows in what device B plays, looked
// at every 50 ms; negative when it has not within `limit`.
double SecondsToPilot(const TCompositeRecorder& recorder, TClock::time_point since,
                      double limit) {
    constexpr size_t kBlock = 1920;  // 10 ms, 190 pilot cycles
    size_t looked = 0;
    while (SecondsSince(since) < limit) {
        const std::vector<float> composite = recorder.Left();
        for (; looked + kBlock <= composite.size(); looked += kBlock)
            if (MeasureTone(composite, looked, kBlock, 19000).Amplitude >= 0.04)
                return SecondsSince(since);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A settings file of the test's own, naming the server's devices A and B.
class TSettingsFile {
  public:
    TSettingsFile()
        : Path(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/quorvel-devices-" + std::to_string(::getpid()) + ".ini") {
        std::ofstream(Path) << "[Settings]\nInputDevice=quorvel_a_in\nOutputDevice=quorvel_b_out\n";
    }
    ~TSettingsFile() { std::remove(Path.c_str()); }
    const std::string Path;
};

enum class TGone { BeforeTheStart, WhileStreaming };

struct TReturnCase {
    const char* What;
    std::vector<std::string> Devices;  // how the run is told its devices
    std::vector<std::string> Mode;     // a person's run, or one that keeps trying
    TGone Gone;
};

TEST(RunWaitsForItsDevices, StreamsWithinTwoSecondsOfTheServersReturn) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const TSettingsFile settings;
    const TReturnCase cases[] = {
        {"names of the settings file, at a terminal, no server yet",
         {"--settings", settings.Path}, {}, TGone::BeforeTheStart},
        {"names of --in and --out, keeping trying, no server yet",
         {"--in", "quorvel_a_in", "--out", "quorvel_b_out"}, {"--give-up-after", "60"},
         TGone::BeforeTheStart},
        {"names of --in and --out, at a terminal, the server killed while streaming",
         {"--in", "quorvel_a_in", "--out", "quorvel_b_out"}, {}, TGone::WhileStreaming},
    };
    for (const TReturnCase& c : cases) {
        SCOPED_TRACE(c.What);
        TServerOutage outage;
        if (c.Gone == TGone::BeforeTheStart) {
            ASSERT_TRUE(outage.Kill());
        }
        std::vector<std::string> args = c.Devices;
        args.insert(args.end(), c.Mode.begin(), c.Mode.end());
        args.insert(args.end(), {"--log", "events"});
        ToolProcess run(RunnerBinary(), args);
        if (c.Gone == TGone::WhileStreaming) {
            // Streaming: its pilot is heard on device B.
            const TCompositeRecorder heard;
            ASSERT_GE(SecondsToPilot(heard, TClock::now(), 10.0), 0) << run.OutputSoFar();
            ASSERT_TRUE(outage.Kill());
        }
        EXPECT_TRUE(run.WaitForOutput("waiting for device: ", 10.0)) << run.OutputSoFar();
        // A second and more of looking for the devices in vain.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));

        ASSERT_TRUE(outage.Revive());
        const TClock::time_point back = TClock::now();
        TCompositeRecorder recorder;
        const double toPilot = SecondsToPilot(recorder, back, kBackWithin + 3.0);
        EXPECT_TRUE(run.WaitForOutput("device back: ", 5.0)) << run.OutputSoFar();
        run.Signal(SIGTERM);
        const ToolResult r = run.Wait();

        EXPECT_GE(toPilot, 0) << "no pilot on device B after the server's return\n" << r.Out;
        EXPECT_LE(toPilot, kBackWithin) << r.Out;
        std::printf("%s: pilot %.2f s after the server's return\n", c.What, toPilot);
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        EXPECT_EQ(Occurrences(r.Out, "waiting for device: "), 1) << "told once\n" << r.Out;
        EXPECT_NE(r.Out.find("stream started: \"quorvel_a_in\" -> \"quorvel_b_out\""),
                  std::string::npos)
            << r.Out;
        EXPECT_EQ(r.Out.find("Wave mapper"), std::string::npos) << r.Out;
    }
}

// With the server there, a name it does not list is a mistake to tell at
// once, whether on the command line or in the settings file; the default
// device is no stand-in for it.
TEST(RunWaitsForItsDevices, APersonIsToldAtOnceOfANameTheServerDoesNotList) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/quorvel-unknown-" + std::to_string(::getpid()) + ".ini";
    std::ofstream(path) << "[Settings]\nInputDevice=quorvel_a_in\nOutputDevice=studio_left\n";
    struct TCase {
        std::vector<std::string> Args;
        std::string Told;
    } const cases[] = {
        {{"--in", "studio_left", "--out", "quorvel_b_out"},
         "quorvel-run: input device: no device named \"studio_left\""},
        {{"--settings", path}, "quorvel-run: output device: no device named \"studio_left\""},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--seconds", "20"});  // a run that waited would end after 20 s
        const ToolResult r = RunRunner(args);
        EXPECT_EQ(r.ExitCode, 2) << r.Out << r.Err;
        EXPECT_NE(r.Err.find(c.Told), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out.find("Wave mapper"), std::string::npos) << r.Out;
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quorvel::test

// quorvel-run as a service on the private sound server: the service manager's
// notify protocol against a socket of the test's own, the events log of a run
// whose output device is suspended and resumed, and the settings file read
// again on SIGHUP while the stream runs. The built program runs as a process,
// as the service manager starts it. A missing server fails these tests.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/NotifySocket.h"
#include "tests/audio/RunServerOutage.h"
#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/tools/MpxDecoder.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The extra sink's clock stopped and started again: its streams stall and run on.
// Asked until the server reports the state: a sink just loaded may still be
// settling and take its clock up again.
bool SuspendSink(bool suspended) {
    for (int tries = 0; tries < 20; ++tries) {
        RunCommand(std::string("pactl suspend-sink quorvel_u ") + (suspended ? "1" : "0") +
                   " >/dev/null 2>&1");
        const bool isSuspended =
            CommandOutput("pactl list short sinks | grep -w quorvel_u").find("SUSPENDED") !=
            std::string::npos;
        if (isSuspended == suspended)
            return true;
        SleepSeconds(0.1);
    }
    ADD_FAILURE() << "the sink did not become " << (suspended ? "suspended" : "active");
    return false;
}

// The events of an events log, without their time stamps.
std::vector<std::string> Events(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t stamp = line.find("] ");
        events.push_back(line.rfind('[', 0) == 0 && stamp != std::string::npos
                             ? line.substr(stamp + 2)
                             : "UNSTAMPED " + line);
    }
    return events;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The "STATUS=" lines of the notifications, in order.
std::vector<std::string> StatusLines(const std::vector<TNotification>& got) {
    std::vector<std::string> lines;
    for (const auto& n : got) {
        std::istringstream text(n.Text);
        for (std::string line; std::getline(text, line);)
            if (StartsWith(line, "STATUS="))
                lines.push_back(line);
    }
    return lines;
}

void Append(std::vector<TNotification>& to, const std::vector<TNotification>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The service manager's view of a run: ready only once both devices run (not
// while the input's source is suspended from the start, when the engine keeps
// trying and says so), the watchdog fed while buffers come back, and the stop
// told.
TEST(RunAsAService, TellsTheServiceManagerWhatTheStreamDoes) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TExtraSink sink;
    ASSERT_TRUE(sink.Loaded());
    TNotifySocket manager(400000);  // fed every 0.2 s
    ASSERT_TRUE(manager.Bound);
    // The sink's monitor reader connects in the background: suspended before it
    // has, the sink may run again.
    SleepSeconds(0.5);
    SuspendSink(true);
    SleepSeconds(0.3);
    SuspendSink(true);
    // The suspended sink stalls the stream through its monitor, the input: a
    // recording from a suspended source gets nothing at once, where a playing
    // stream would fill the server's buffer for a while and look healthy.
    ToolProcess run(RunnerBinary(), {"--in", "quorvel_u_in", "--out", "quorvel_b_out", "--log",
                                     "events", "--give-up-after", "60"});

    const auto whileSuspended = manager.Collect(3.0);
    EXPECT_EQ(TNotifySocket::Count(whileSuspended, "READY=1"), 0)
        << "ready with the input device suspended\n"
        << run.OutputSoFar();
    const std::vector<std::string> trying = StatusLines(whileSuspended);
    ASSERT_FALSE(trying.empty()) << run.OutputSoFar();
    EXPECT_TRUE(StartsWith(trying.back(), "STATUS=Restarting: ") ||
                StartsWith(trying.back(), "STATUS=Waiting for device: "))
        << trying.back();

    SuspendSink(false);
    const auto untilReady = manager.Until("READY=1", 10.0);
    ASSERT_EQ(TNotifySocket::Count(untilReady, "READY=1"), 1) << run.OutputSoFar();
    const auto streaming = manager.Collect(1.5);
    EXPECT_GE(TNotifySocket::Count(streaming, "WATCHDOG=1"), 4) << "fed every 0.2 s";
    const std::vector<std::string> running = StatusLines(untilReady);
    ASSERT_FALSE(running.empty());
    EXPECT_TRUE(StartsWith(running.back(), "STATUS=Streaming \"quorvel_u_in\" -> "))
        << running.back();

    run.Signal(SIGTERM);
    const auto stopping = manager.Until("STOPPING=1", 10.0);
    EXPECT_EQ(TNotifySocket::Count(stopping, "STOPPING=1"), 1);
    const ToolResult r = run.Wait();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

enum class TTrouble { OutputSuspended, ServerGone };

struct TWatchdogCase {
    const char* What;
    TTrouble Trouble;
    const char* Status;  // what the status line says meanwhile
};

// A run that restarts its stream or waits for its devices is busy, not hung:
// the watchdog is fed at half its time all through, and the status line says
// what the run does. Three seconds of trouble: the output's sink suspended,
// which the engine restarts the stream for, or the server killed and started
// again, which the run waits for. (Under a service manager the run keeps
// trying without --give-up-after.)
TEST(RunAsAService, TheWatchdogIsFedThroughARestartAndAWait) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    constexpr double kWatchdog = 2.0;
    const TWatchdogCase cases[] = {
        {"an automatic restart", TTrouble::OutputSuspended, "STATUS=Restarting: "},
        {"a wait for the sound server", TTrouble::ServerGone, "STATUS=Waiting for device: "},
    };
    for (const TWatchdogCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::optional<TExtraSink> sink;
        TServerOutage outage;
        if (c.Trouble == TTrouble::OutputSuspended) {
            sink.emplace();
            ASSERT_TRUE(sink->Loaded());
        }
        TNotifySocket manager(static_cast<long>(kWatchdog * 1e6));
        ASSERT_TRUE(manager.Bound);
        ToolProcess run(RunnerBinary(),
                        {"--in", "quorvel_a_in", "--out",
                         sink ? "quorvel_u_out" : "quorvel_b_out", "--log", "events"});
        std::vector<TNotification> told = manager.Until("READY=1", 10.0);
        ASSERT_EQ(TNotifySocket::Count(told, "READY=1"), 1) << run.OutputSoFar();
        const auto ready = told.size();
        Append(told, manager.Collect(1.0));

        // The trouble begins and ends on a thread of its own, while the
        // notifications are taken as they come: their times are the feeds'.
        bool done = true;
        const auto whileDoing = [&](const std::function<bool()>& action, double seconds) {
            std::thread doing([&] { done = action() && done; });
            Append(told, manager.Collect(seconds));
            doing.join();
        };
        whileDoing([&] { return sink ? SuspendSink(true) : outage.Kill(); }, 3.0);
        whileDoing([&] { return sink ? SuspendSink(false) : outage.Revive(); }, 4.0);
        EXPECT_TRUE(done) << "the trouble could not be made";
        run.Signal(SIGTERM);
        const ToolResult r = run.Wait();
        EXPECT_EQ(r.ExitCode, 0) << r.Out;

        std::vector<double> fed;
        for (size_t i = ready - 1; i < told.size(); ++i)
            if (TNotifySocket::Holds(told[i], "WATCHDOG=1"))
                fed.push_back(told[i].Seconds);
        ASSERT_GE(fed.size(), 2u) << r.Out;
        double longest = 0;
        for (size_t i = 1; i < fed.size(); ++i) longest = std::max(longest, fed[i] - fed[i - 1]);
        EXPECT_LE(longest, 0.75 * kWatchdog) << "a gap in the feeds\n" << r.Out;
        std::printf("%s: %zu feeds, the longest gap %.2f s (watchdog %.0f s)\n", c.What,
                    fed.size(), longest, kWatchdog);

        const std::vector<std::string> status = StatusLines(
            std::vector<TNotification>(told.begin() + static_cast<long>(ready), told.end()));
        bool troubleTold = false;
        for (const auto& line : status) troubleTold = troubleTold || StartsWith(line, c.Status);
        EXPECT_TRUE(troubleTold) << r.Out;
        ASSERT_FALSE(status.empty());
        EXPECT_TRUE(StartsWith(status.back(), "STATUS=Streaming \"quorvel_a_in\" -> "))
            << status.back() << "\n"
            << r.Out;
    }
}

// The events log of a run whose output is suspended for four seconds: the start,
// nothing while it runs well, the device lost once and back once, one line for
// each automatic restart the engine counted, a summary every 6 s, the stop.
TEST(RunAsAService, TheEventsLogTellsExactlyWhatHappened) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TExtraSink sink;
    ASSERT_TRUE(sink.Loaded());
    ToolProcess run(RunnerBinary(), {"--in", "quorvel_a_in", "--out", "quorvel_u_out", "--log",
                                     "events", "--seconds", "14", "--give-up-after", "60",
                                     "--summary-minutes", "0.1"});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    SleepSeconds(2.0);
    const std::vector<std::string> beforeSuspending = Events(run.OutputSoFar());
    SuspendSink(true);
    SleepSeconds(4.0);
    SuspendSink(false);
    const ToolResult r = run.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    ASSERT_EQ(beforeSuspending.size(), 1u) << r.Out;
    EXPECT_TRUE(StartsWith(beforeSuspending[0],
                           "stream started: \"quorvel_a_in\" -> \"quorvel_u_out\", buffer 192000"))
        << beforeSuspending[0];

    const std::vector<std::string> events = Events(r.Out);
    ASSERT_GE(events.size(), 4u) << r.Out;
    EXPECT_TRUE(StartsWith(events.front(), "stream started: ")) << r.Out;
    int lost = 0, back = 0, restarts = 0, summaries = 0;
    bool backBeforeLost = false;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        const std::string& event = events[i];
        if (StartsWith(event, "device lost: ")) {
            ++lost;
        } else if (StartsWith(event, "device back: ")) {
            backBeforeLost = backBeforeLost || lost == 0;
            ++back;
        } else if (StartsWith(event, "summary: peaks in L ")) {
            ++summaries;
        } else if (StartsWith(event, "automatic restart, Rc ")) {
            ++restarts;
            EXPECT_TRUE(StartsWith(event, "automatic restart, Rc " + std::to_string(restarts) +
                                              ": "))
                << "restarts counted one by one: " << event;
        } else {
            // A device that cannot take buffers says so, as it would in a message box.
            EXPECT_TRUE(StartsWith(event, "message: ")) << "unexpected event: " << event;
        }
    }
    EXPECT_EQ(lost, 1) << r.Out;
    EXPECT_EQ(back, 1) << r.Out;
    EXPECT_FALSE(backBeforeLost) << r.Out;
    EXPECT_GE(restarts, 1) << r.Out;
    EXPECT_EQ(summaries, 2) << r.Out;
    EXPECT_EQ(events.back(), "stopped after 14.0 s, Rc " + std::to_string(restarts)) << r.Out;
}

// The once-a-second lines show the multiplex power the encoder measures over
// the last minute: from the silent input only the pilot is on air, 8 % of full
// scale, (0.08 / (19 / 75))^2 = -10.0 dBr; the stream's description names the
// limiter and its threshold.
TEST(RunAsAService, SecondsViewShowsTheMpxPower) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const ToolResult r = RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds",
                                    "3", "--mpx-power-limit", "--mpx-power-threshold", "-1.5"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(", MPX power limit -1.5 dBr"), std::string::npos) << r.Out;
    std::istringstream lines(r.Out);
    int seconds = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("MPX power ");
        if (line.rfind("[", 0) != 0 || at == std::string::npos || line.find(" dBr") == std::string::npos)
            continue;
        ++seconds;
        const double dbr = std::stod(line.substr(at + 10));
        EXPECT_NEAR(dbr, -10.0, 0.1) << line;
    }
    EXPECT_GE(seconds, 2) << r.Out;
}

// Devices that cannot be had for longer than --give-up-after end the run with
// its own exit status, and the service manager never heard it was ready.
TEST(RunAsAService, GivesUpOnAMissingDeviceWithItsOwnExitStatus) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TExtraSink sink;
    ASSERT_TRUE(sink.Loaded());
    sink.Unload();  // its device nodes stay, and lead nowhere
    TNotifySocket manager(0);
    const auto begin = std::chrono::steady_clock::now();
    ToolProcess run(RunnerBinary(), {"--in", "quorvel_a_in", "--out", "quorvel_u_out", "--log",
                                     "events", "--give-up-after", "2"});
    const auto told = manager.Until("STOPPING=1", 20.0);
    const ToolResult r = run.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(r.ExitCode, 3) << r.Out << r.Err;
    EXPECT_GE(seconds, 2.0);
    EXPECT_EQ(TNotifySocket::Count(told, "READY=1"), 0);
    EXPECT_EQ(TNotifySocket::Count(told, "STOPPING=1"), 1);
    EXPECT_NE(r.Out.find("gave up: no stream for 2 s"), std::string::npos) << r.Out;
}

// quorvel-run streaming for `seconds` with a settings file of 1-second buffers,
// which is replaced by `second` and read again on SIGHUP a second in; the run
// ends well, and its first event is its start with that file.
struct TSighupRun {
    std::string Settings;  // the file's path
    std::string Out;
    std::vector<std::string> Events;
};
TSighupRun RunWithSettingsChanged(const std::string& name, const std::string& second,
                                  const char* seconds) {
    TSighupRun run;
    run.Settings = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                   "/quorvel-" + name + "-" + std::to_string(getpid()) + ".ini";
    std::ofstream(run.Settings) << "[Settings]\nBufferSize=192000\n";
    ToolProcess process(RunnerBinary(),
                        {"--settings", run.Settings, "--in", "quorvel_a_in", "--out",
                         "quorvel_b_out", "--log", "events", "--seconds", seconds});
    EXPECT_TRUE(process.WaitForOutput("stream started", 10.0)) << process.OutputSoFar();
    SleepSeconds(1.0);
    std::ofstream(run.Settings, std::ios::trunc) << second;
    process.Signal(SIGHUP);
    const ToolResult result = process.Wait();
    std::remove(run.Settings.c_str());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    run.Out = result.Out;
    run.Events = Events(result.Out);
    if (!run.Events.empty()) {
        EXPECT_TRUE(StartsWith(run.Events[0], "stream started: \"quorvel_a_in\" -> "
                                              "\"quorvel_b_out\", buffer 192000,"))
            << run.Events[0];
    }
    return run;
}

// Another buffer size in the settings file takes a new stream: the user's stop
// and start, not an automatic restart.
TEST(RunAsAService, SighupStartsANewStreamForAnotherBufferSize) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const TSighupRun run = RunWithSettingsChanged("buffer", "[Settings]\nBufferSize=384000\n", "5");
    const std::vector<std::string>& events = run.Events;
    ASSERT_EQ(events.size(), 4u) << run.Out;
    EXPECT_EQ(events[1], "settings read again, a new stream for other devices or buffers");
    EXPECT_TRUE(StartsWith(events[2], "stream started: \"quorvel_a_in\" -> \"quorvel_b_out\", "
                                      "buffer 384000,"))
        << events[2];
    EXPECT_EQ(events[3], "stopped after 5.0 s, Rc 0");
}

// A [Control] section changed on SIGHUP is not taken while streaming (the
// servers keep their sockets and clients): one line says it waits for the
// next start, and the rest of the file is read as ever.
TEST(RunAsAService, SighupSaysAChangedControlSectionWaitsForTheNextStart) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const TSighupRun run = RunWithSettingsChanged(
        "control", "[Settings]\nBufferSize=192000\n[Control]\nStatusPort=9100\n", "4");
    const std::vector<std::string>& events = run.Events;
    ASSERT_EQ(events.size(), 4u) << run.Out;
    EXPECT_EQ(events[1], "the [Control] settings (control server, status endpoint) take effect "
                         "when quorvel-run is started again");
    EXPECT_TRUE(StartsWith(events[2], "settings read again: ")) << events[2];
    EXPECT_EQ(events[3], "stopped after 4.0 s, Rc 0");
}

// A settings file emptied (or overwritten by another program) while the
// stream runs leaves the running settings: one line, and no new stream.
TEST(RunAsAService, SighupWithAFileWithoutSettingsKeepsTheRunningOnes) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const TSighupRun run = RunWithSettingsChanged("emptied", "", "4");
    const std::vector<std::string>& events = run.Events;
    ASSERT_EQ(events.size(), 3u) << run.Out;
    EXPECT_EQ(events[1], "settings not read again: the settings file \"" + run.Settings +
                             "\" holds no setting of this program (such as [Settings] "
                             "BufferSize=192000); the stream keeps its settings");
    EXPECT_EQ(events[2], "stopped after 4.0 s, Rc 0");
}

// The pid of this test's child process running `name`; -1 when there is none.
int ChildNamed(const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            stat.substr(open + 1, close - open - 1) != name)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// How often a process's main thread has gone to sleep so far.
uint64_t MainThreadSleeps(int pid) {
    const std::string key = "voluntary_ctxt_switches:";
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}

// While the stream runs, the main loop sleeps until its next due moment (the
// report each second, a look at the stream four times a second, the RDS tick),
// not every 10 ms: its thread goes to sleep a handful of times a second.
TEST(RunAsAService, TheMainLoopSleepsUntilItHasSomethingToDo) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    ToolProcess run(RunnerBinary(),
                    {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "7"});
    ASSERT_TRUE(run.WaitForOutput("[1 s]", 10.0)) << run.OutputSoFar();
    const int pid = ChildNamed("quorvel-run");
    ASSERT_GT(pid, 0);
    const uint64_t before = MainThreadSleeps(pid);
    constexpr double kCounted = 4.0;
    SleepSeconds(kCounted);
    const uint64_t after = MainThreadSleeps(pid);
    const ToolResult r = run.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_GT(after, before) << "the main thread's counts were not read";
    const double perSecond = static_cast<double>(after - before) / kCounted;
    EXPECT_LE(perSecond, 15.0) << "the main loop wakes more often than it has things to do";
    std::printf("main loop of quorvel-run: %.1f wake-ups a second\n", perSecond);
}

// The composite's pilot from its first to its last block of 10 ms.
std::pair<size_t, size_t> PilotSpan(const std::vector<float>& recorded) {
    constexpr size_t kBlock = 1920;
    auto pilotOn = [&](size_t at) { return MeasureTone(recorded, at, kBlock, 19000).Amplitude >= 0.04; };
    size_t begin = 0;
    while (begin + kBlock <= recorded.size() && !pilotOn(begin)) begin += kBlock;
    size_t end = recorded.size() >= kBlock ? recorded.size() - kBlock : 0;
    while (end > begin && !pilotOn(end)) end -= kBlock;
    return {begin, end};
}

// The right channel's share of a left-only tone, in dB below the left.
double Separation(const std::vector<float>& recorded, size_t begin, double seconds) {
    const size_t count = static_cast<size_t>(seconds * kRate);
    if (begin + count > recorded.size())
        return NAN;
    const DecodedStereo decoded = DecodeMpx(
        std::vector<float>(recorded.begin() + begin, recorded.begin() + begin + count), kRate);
    const size_t block = static_cast<size_t>(0.02 * kRate);
    double left = 0, right = 0;
    // Clear of the decoder filters' edges.
    for (size_t at = static_cast<size_t>(0.2 * kRate); at + block + static_cast<size_t>(0.2 * kRate) <= count;
         at += block) {
        left += ToneAmplitude(decoded.Left, kRate, 1000, at, block);
        right += ToneAmplitude(decoded.Right, kRate, 1000, at, block);
    }
    return 20.0 * std::log10(left / right);
}

// SIGHUP reads the settings file again: its 38 kHz level, 0 % at the start,
// 86 % afterwards, changes the running stream, which a receiver hears as no
// separation first and full separation after.
TEST(RunAsAService, SighupChangesTheLevelOfTheRunningStream) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const std::string settings = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                 "/quorvel-sighup-" + std::to_string(getpid()) + ".ini";
    auto writeLevel = [&](int position) {
        std::ofstream(settings) << "[Settings]\n38kSignal=" << position << "\nPreEmphasis=0\n";
    };
    writeLevel(0);
    TServerPlayer player("sine 1000", "remix 1v0.5 0");  // left only, half scale
    SleepSeconds(0.2);
    TCompositeRecorder recorder;
    ToolProcess run(RunnerBinary(), {"--settings", settings, "--in", "quorvel_a_in", "--out",
                                     "quorvel_b_out", "--log", "events", "--seconds", "9"});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    SleepSeconds(3.0);
    writeLevel(860);
    run.Signal(SIGHUP);
    EXPECT_TRUE(run.WaitForOutput("settings read again: ", 2.0)) << run.OutputSoFar();
    const ToolResult r = run.Wait();
    recorder.Stop();
    std::remove(settings.c_str());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("settings read again: \"quorvel_a_in\" -> \"quorvel_b_out\", buffer "
                         "192000, 38 kHz level 86 %"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Out.find("automatic restart"), std::string::npos) << "the stream went on\n"
                                                                   << r.Out;

    const std::vector<float> composite = recorder.Left();
    const auto [begin, end] = PilotSpan(composite);
    ASSERT_GT(end, begin + static_cast<size_t>(6 * kRate)) << "less than 6 s of composite";
    const double before = Separation(composite, begin + static_cast<size_t>(0.3 * kRate), 1.5);
    const double after = Separation(composite, end - static_cast<size_t>(2.3 * kRate), 2.0);
    EXPECT_LT(std::fabs(before), 1.0) << "level 0 %: the same tone in both channels";
    EXPECT_GE(after, 40.0) << "level 86 %: the channels separated";
    std::printf("separation before SIGHUP %.1f dB, after %.1f dB\n", before, after);
}

}  // namespace
}  // namespace quorvel::test

// quorvel-run's RDS on the private sound server: the program streams device
// A's monitor into device B, the test records B's monitor and reads it back
// with the tests' own RDS receiver. The RadioText follows a file that the test
// rewrites and then removes while the stream runs, as a playout system would.
// A missing server fails these tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A playout system's write: a new file renamed over the old one.
void WriteRadioText(const std::string& path, const std::string& text) {
    const std::string fresh = path + ".new";
    std::ofstream(fresh) << text << "\n";
    ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

// The part of a recording where the composite runs: from a little after the
// pilot comes on to a little before it goes off, where a receiver sees an
// unbroken data stream.
std::vector<float> WhileStreaming(const std::vector<float>& recorded) {
    constexpr size_t kBlock = 1920;
    auto pilotOn = [&](size_t at) {
        return MeasureTone(recorded, at, kBlock, 19000).Amplitude >= 0.04;
    };
    size_t begin = 0;
    while (begin + kBlock <= recorded.size() && !pilotOn(begin)) begin += kBlock;
    size_t end = recorded.size() >= kBlock ? recorded.size() - kBlock : 0;
    while (end > begin && !pilotOn(end)) end -= kBlock;
    const size_t margin = static_cast<size_t>(0.2 * kRate);
    if (end < begin + 2 * margin)
        return {};
    return std::vector<float>(recorded.begin() + begin + margin, recorded.begin() + end - margin);
}

// How often the sound path itself broke the stream between quorvel-run and the
// recording (a frame lost or repeated by a late callback on a busy machine):
// the encoder's pilot never moves in phase, so a 10 ms stretch whose pilot is
// off its level or out of phase with the stretch before marks such a break.
size_t SoundPathBreaks(const std::vector<float>& composite) {
    constexpr size_t kBlock = 1920;  // 190 pilot cycles: every stretch starts at the same phase
    size_t breaks = 0;
    bool inBreak = false;
    double previousPhase = 0;
    for (size_t at = 0; at + kBlock <= composite.size(); at += kBlock) {
        const TTone pilot = MeasureTone(composite, at, kBlock, 19000);
        const bool broken = std::fabs(pilot.Amplitude - 0.08) > 0.005 ||
                            (at > 0 && std::fabs(std::remainder(pilot.Phase - previousPhase,
                                                                2 * M_PI)) > 0.05);
        if (broken && !inBreak)
            ++breaks;
        inBreak = broken;
        previousPhase = pilot.Phase;
    }
    return breaks;
}

// Every block passes its checkword where the sound path delivered the stream
// whole. A break in the path itself costs the blocks around it (up to six,
// as the receiver's own tests show for lost samples); it is told, and those
// blocks are all it may cost.
void ExpectNoBlockErrors(const std::vector<float>& composite, const TRdsDecoded& rds) {
    const size_t breaks = SoundPathBreaks(composite);
    if (breaks == 0) {
        EXPECT_EQ(rds.BadBlocks, 0u) << rds.GoodBlocks << " good blocks";
        return;
    }
    std::printf("the sound path broke the stream %zu times; %zu blocks failed\n", breaks,
                rds.BadBlocks);
    EXPECT_LE(rds.BadBlocks, 8 * breaks) << rds.GoodBlocks << " good blocks";
}

// Waits until the system clock is at a second of the minute from `first` to
// `last`, so that a run started then sees the next minute begin.
void WaitForSecondOfMinute(int first, int last) {
    for (;;) {
        const std::time_t now = std::time(nullptr);
        const int second = std::gmtime(&now)->tm_sec;
        if (second >= first && second <= last)
            return;
        SleepSeconds(0.2);
    }
}

std::string TempPath(const std::string& name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quorvel-" +
           name + "-" + std::to_string(getpid());
}

// What a receiver shows of a run with every RDS option: PI, the padded name,
// programme type, flags and the clock; the RadioText of the file, then its new
// text with the A/B flag toggled once the file is rewritten, and the same text
// kept on air after the file is removed, which the events log says once. Not
// one block of the whole stream fails its checkword.
TEST(RunRdsOnTheServer, AReceiverReadsTheStationAndTheTextFileAsItChanges) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const std::string textFile = TempPath("radiotext") + ".txt";
    ASSERT_NO_FATAL_FAILURE(WriteRadioText(textFile, "First text from the playout"));
    TServerPlayer player("sine 1000 sine 400", "remix 1v0.4 2v0.4");
    SleepSeconds(0.2);
    // A new minute begins 3 to 17 s into the run: its 4A group comes where the
    // receiver is in step (the one at the very start may come before it is).
    WaitForSecondOfMinute(43, 57);
    TCompositeRecorder recorder;
    const std::time_t startedAt = std::time(nullptr);
    ToolProcess run(RunnerBinary(),
                    {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--log", "events",
                     "--seconds", "19", "--rds-pi", "C201", "--rds-ps", "Quorvel", "--rds-pty",
                     "10", "--rds-tp", "--rds-ct", "--rds-rt-file", textFile});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    SleepSeconds(6.0);  // the whole RadioText comes within about five seconds
    ASSERT_NO_FATAL_FAILURE(WriteRadioText(textFile, "Second text, rewritten"));
    EXPECT_TRUE(run.WaitForOutput("RadioText \"Second text, rewritten\"", 3.0))
        << run.OutputSoFar();
    SleepSeconds(6.0);
    std::remove(textFile.c_str());
    EXPECT_TRUE(run.WaitForOutput("stays on air", 3.0)) << run.OutputSoFar();
    const ToolResult r = run.Wait();
    recorder.Stop();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    EXPECT_NE(r.Out.find("RDS on: PI C201, PS \"Quorvel\", PTY 10, TP, CT, level 4 %, RadioText "
                         "\"First text from the playout\""),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(Occurrences(r.Out, "RadioText \"Second text, rewritten\"\n"), 1u) << r.Out;
    EXPECT_EQ(Occurrences(r.Out,
                          "does not exist; RadioText \"Second text, rewritten\" stays on "
                          "air"),
              1u)
        << "the removed file said once\n"
        << r.Out;

    const std::vector<float> composite = WhileStreaming(recorder.Left());
    ASSERT_GT(composite.size(), static_cast<size_t>(15 * kRate)) << "too little composite";
    const TRdsDecoded rds = DecodeRds(composite);
    ASSERT_TRUE(rds.Synchronised);
    ExpectNoBlockErrors(composite, rds);
    // 1187.5 bits a second in blocks of 26: about 45.7 blocks a second, every one checked.
    const double seconds = static_cast<double>(composite.size()) / kRate;
    EXPECT_GE(static_cast<double>(rds.GoodBlocks), 45.0 * (seconds - 1.0));
    EXPECT_EQ(rds.Pi, 0xC201);
    EXPECT_EQ(rds.PsText(), "Quorvel ");
    EXPECT_EQ(rds.Pty, 10);
    EXPECT_TRUE(rds.Tp);
    EXPECT_FALSE(rds.Ta);
    EXPECT_EQ(rds.Stereo(), true);
    ASSERT_FALSE(rds.Clocks.empty()) << "no clock time after the new minute";
    const std::tm* utc = std::gmtime(&startedAt);
    const int minuteOfDay = utc->tm_hour * 60 + utc->tm_min;
    const int sentMinute = rds.Clocks.back().Hour * 60 + rds.Clocks.back().Minute;
    const int late = (sentMinute - minuteOfDay + 24 * 60) % (24 * 60);
    EXPECT_EQ(late, 1) << "the new minute in UTC: " << sentMinute << " after " << minuteOfDay;
    EXPECT_NEAR(rds.Clocks.back().Mjd, startedAt / 86400 + 40587, 1);

    // Each text as it was completed, in order: the first, then the second with
    // the other A/B flag, which stays on air to the end.
    std::vector<TRdsCompletedText> texts;
    for (const TRdsCompletedText& text : rds.RadioTexts)
        if (texts.empty() || texts.back().Bytes != text.Bytes)
            texts.push_back(text);
    ASSERT_EQ(texts.size(), 2u) << (texts.empty() ? "" : texts.back().Bytes);
    EXPECT_EQ(texts[0].Bytes, "First text from the playout");
    EXPECT_EQ(texts[1].Bytes, "Second text, rewritten");
    EXPECT_NE(texts[0].AbFlag, texts[1].AbFlag) << "A/B toggled for the new text";
    EXPECT_EQ(rds.Rt, "Second text, rewritten") << "kept on air after the file went away";
    EXPECT_EQ(rds.RtAbFlag, texts[1].AbFlag) << "no other text after the file went away";
    std::printf("RDS on the server: %zu good blocks, %zu bad\n", rds.GoodBlocks, rds.BadBlocks);
}

// The events of an events log, without their time stamps.
std::vector<std::string> Events(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t stamp = line.find("] ");
        events.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return events;
}

// SIGHUP with a settings file that now has RDS and precise carriers: RDS goes
// on in the running stream, and the carriers, which can only be built between
// two streams, come with a stop and a start; a receiver then reads the new
// station without a bad block.
TEST(RunRdsOnTheServer, SighupTurnsRdsOnAndTheCarriersComeWithANewStream) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const std::string settings = TempPath("rds-sighup") + ".ini";
    std::ofstream(settings) << "[Settings]\nPreEmphasis=0\n";
    TServerPlayer player("sine 1000 sine 400", "remix 1v0.4 2v0.4");
    SleepSeconds(0.2);
    TCompositeRecorder recorder;
    ToolProcess run(RunnerBinary(), {"--settings", settings, "--in", "quorvel_a_in", "--out",
                                     "quorvel_b_out", "--log", "events", "--seconds", "9"});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    SleepSeconds(2.0);
    std::ofstream(settings) << "[Settings]\nPreEmphasis=0\n[RDS]\nPI=C202\nPS=Sighup\nRT=After "
                               "the signal\n[Signal]\nPreciseCarriers=1\n";
    run.Signal(SIGHUP);
    const ToolResult r = run.Wait();
    recorder.Stop();
    std::remove(settings.c_str());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    const std::vector<std::string> events = Events(r.Out);
    ASSERT_EQ(events.size(), 5u) << r.Out;
    EXPECT_EQ(events[0].rfind("stream started: ", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("cut-off on, RDS off"), std::string::npos) << events[0];
    EXPECT_EQ(events[1],
              "RDS on: PI C202, PS \"Sighup\", PTY 0, level 4 %, RadioText \"After the "
              "signal\"");
    EXPECT_EQ(events[2], "settings read again, a new stream for the carriers: precise");
    EXPECT_NE(events[3].find("cut-off on, precise carriers, RDS PI C202"), std::string::npos)
        << events[3];
    EXPECT_EQ(events[4].rfind("stopped after 9.", 0), 0u) << events[4];
    EXPECT_NE(events[4].find(" s, Rc 0"), std::string::npos) << events[4];

    // The new stream's last seconds.
    const std::vector<float> composite = WhileStreaming(recorder.Left());
    const size_t tail = static_cast<size_t>(4 * kRate);
    ASSERT_GT(composite.size(), tail);
    const std::vector<float> last(composite.end() - static_cast<long>(tail), composite.end());
    const TRdsDecoded rds = DecodeRds(last);
    ASSERT_TRUE(rds.Synchronised);
    ExpectNoBlockErrors(last, rds);
    EXPECT_EQ(rds.Pi, 0xC202);
    EXPECT_EQ(rds.PsText(), "Sighup  ");
}

// An unreadable RadioText file at the start is a bad option: one line, exit 2,
// before any device is opened.
TEST(RunRdsOnTheServer, AnUnreadableTextFileAtTheStartIsRefused) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const std::string folder = TempPath("rt-folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {TempPath("missing") + ".txt", "does not exist"}, {folder, "is not a plain file"}}) {
        const ToolResult r =
            RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "1",
                       "--rds-pi", "C201", "--rds-rt-file", path});
        EXPECT_EQ(r.ExitCode, 2) << r.Out << r.Err;
        EXPECT_EQ(r.Err, "quorvel-run: the RadioText file \"" + path + "\" " + reason + "\n")
            << "one line, before the sound system is even asked";
        EXPECT_EQ(r.Out.find("stream started"), std::string::npos) << r.Out;
    }
    ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace quorvel::test

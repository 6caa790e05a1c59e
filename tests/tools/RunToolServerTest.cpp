// quorvel-run as a user runs it, on the private sound server's devices: a
// player feeds a test tone into device A, the program streams A's monitor into
// device B, and the test records B's monitor. A missing server fails these
// tests: they are the proof that the program works on real streams.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/control/LoopbackClient.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/tools/MpxDecoder.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;
constexpr size_t kBlock = 1920;  // 10 ms

double Decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The mean amplitude of a tone over short blocks: the drift compensation drops
// or inserts a frame every few hundred, which shifts a tone's phase a little
// each time, and over one long window would smear it.
double MeanToneAmplitude(const std::vector<double>& signal, double hz, size_t begin, size_t end) {
    const size_t block = static_cast<size_t>(0.02 * kRate);  // whole periods of 1 kHz
    double sum = 0;
    size_t blocks = 0;
    for (size_t at = begin; at + block <= end; at += block, ++blocks)
        sum += ToneAmplitude(signal, kRate, hz, at, block);
    return blocks == 0 ? 0.0 : sum / static_cast<double>(blocks);
}

// Where the pilot has been on for a while in the recording.
size_t SteadyStart(const std::vector<float>& recorded) {
    size_t start = 0;
    while (start + kBlock <= recorded.size() &&
           MeasureTone(recorded, start, kBlock, 19000).Amplitude < 0.04)
        start += kBlock;
    return start + static_cast<size_t>(0.3 * kRate);  // clear of the first buffers
}

// The composite from where the pilot has been on for a while, `seconds` long.
std::vector<float> SteadyComposite(const std::vector<float>& recorded, double seconds) {
    const size_t start = SteadyStart(recorded);
    const size_t count = static_cast<size_t>(seconds * kRate);
    if (start + count > recorded.size())
        return {};
    return std::vector<float>(recorded.begin() + start, recorded.begin() + start + count);
}

// At 86 % the difference signal has the mono sum's weight, so a receiver's
// matrix cancels a left-only tone in the right channel. The percentage is the
// one the window's label shows; a runner that read it on another scale (86 as
// position 1720) leaves the right channel about 10 dB below the left.
TEST(RunToolOnTheServer, TheBalancedLevelSeparatesTheChannels) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TServerPlayer player("sine 1000", "remix 1v0.5 0");  // left only, half scale
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TCompositeRecorder recorder;
    const ToolResult run =
        RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "3",
                   "--level38k", "86", "--no-preemphasis"});
    recorder.Stop();
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("38 kHz level 86 %"), std::string::npos) << run.Out;

    const std::vector<float> composite = SteadyComposite(recorder.Left(), 1.5);
    ASSERT_FALSE(composite.empty()) << "less than 1.5 s of composite recorded";
    const DecodedStereo decoded = DecodeMpx(composite, kRate);
    // Away from the edges, where the decoder's filters see the cut.
    const size_t begin = static_cast<size_t>(0.2 * kRate), end = static_cast<size_t>(1.3 * kRate);
    const double left = MeanToneAmplitude(decoded.Left, 1000, begin, end);
    const double right = MeanToneAmplitude(decoded.Right, 1000, begin, end);
    EXPECT_NEAR(left, 0.43 * 0.5, 0.43 * 0.5 * 0.02) << "the tone at the mono sum's weight";
    const double separation = Decibels(left / right);
    EXPECT_GE(separation, 55.0) << "left " << left << ", right " << right;
    RecordProperty("separation_db", std::to_string(separation));
    std::printf("level 86 %% on the server: separation %.1f dB\n", separation);
}

// The broadcast stages on a stream through the server, against the worst
// programme a station feeds: full-scale white noise, left and right
// independent. With the protection filter and peak control on, no sample of
// the composite reaches full scale, the pilot keeps its level and frequency,
// and RDS at 2 % (which this noise breaks without the filter) decodes without
// a bad block.
TEST(RunToolOnTheServer, TheBroadcastStagesHoldUnderFullScaleNoise) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    TServerPlayer player("whitenoise whitenoise", "remix 1 2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TCompositeRecorder recorder;
    const ToolResult run = RunRunner(
        {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "5", "--no-clipper",
         "--protection-filter", "--peak-control", "--rds-pi", "C201", "--rds-ps", "QUORVEL",
         "--rds-level", "2"});
    recorder.Stop();
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    const std::vector<float> composite = SteadyComposite(recorder.Left(), 3.0);
    ASSERT_FALSE(composite.empty()) << "less than 3 s of composite recorded";
    const float peak = *std::max_element(composite.begin(), composite.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(std::fabs(peak), 1.0f);
    const std::vector<double> mpx(composite.begin(), composite.end());
    const double pilot = ToneAmplitude(mpx, kRate, 19000.0, 0, mpx.size());
    EXPECT_NEAR(20.0 * std::log10(pilot / 0.08), 0.0, 0.05) << "the pilot at 8 %";
    EXPECT_NEAR(LocatePilot(composite, kRate).FrequencyHz, 19000.0, 1.0);
    const TRdsDecoded rds = DecodeRds(composite);
    EXPECT_TRUE(rds.Synchronised);
    EXPECT_EQ(rds.BadBlocks, 0u);
    EXPECT_GT(rds.GoodBlocks, 100u);
    std::printf("full-scale noise on the server: peak %.4f, pilot %.4f, %zu good and %zu bad "
                "RDS blocks\n",
                std::fabs(peak), pilot, rds.GoodBlocks, rds.BadBlocks);
}

// A stalled client (here the whole program, stopped for 0.6 s) lets the sound
// server's output run dry: the device reports an underrun, and the summary
// counts it, even though every buffer of the program was played.
TEST(RunToolOnTheServer, TheSummaryCountsTheUnderrunsTheDeviceReports) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    ToolProcess run(RunnerBinary(),
                    {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "5"});
    // Streaming once the first second's report is out.
    for (int i = 0; i < 200 && run.OutputSoFar().find("[1 s]") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(run.OutputSoFar().find("[1 s]"), std::string::npos) << "the stream did not run";
    run.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run.Signal(SIGCONT);
    const ToolResult r = run.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    // "  while streaming: ..., N input overruns, M output underruns"
    const size_t line = r.Out.find("while streaming: ");
    ASSERT_NE(line, std::string::npos) << r.Out;
    const std::string summary = r.Out.substr(line, r.Out.find('\n', line) - line);
    const size_t label = summary.find(" output underruns");
    ASSERT_NE(label, std::string::npos) << summary;
    const size_t count = summary.rfind(' ', label - 1) + 1;
    EXPECT_GE(std::stoi(summary.substr(count, label - count)), 1) << summary;
}

// One HTTP request to the loopback port; the whole answer, once it is closed.
std::string HttpGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return answer;
}

// The status endpoint of a streaming quorvel-run answers from elsewhere in
// both forms, and tells the stream's true state.
TEST(RunToolOnTheServer, TheStatusEndpointAnswersWhileStreaming) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const int port = FreeLoopbackPort();
    ToolProcess run(RunnerBinary(), {"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds",
                                     "6", "--log", "events", "--status-port", std::to_string(port)});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string status = HttpGet(port, "/status");
    const std::string metrics = HttpGet(port, "/metrics");
    const std::string refused = HttpGet(port, "/stop");
    const ToolResult r = run.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("status on http://127.0.0.1:" + std::to_string(port)), std::string::npos)
        << r.Out;
    EXPECT_EQ(status.rfind("HTTP/1.0 200 OK", 0), 0u) << status;
    for (const char* part : {"\"state\":\"streaming\"", "\"input\":\"quorvel_a_in\"",
                             "\"output\":\"quorvel_b_out\"", "\"restarts\":0"})
        EXPECT_NE(status.find(part), std::string::npos) << part << " in " << status;
    EXPECT_NE(status.find("\"mpx_power_dbr\":"), std::string::npos) << status;
    EXPECT_NE(metrics.find("\nquorvel_streaming 1\n"), std::string::npos) << metrics;
    EXPECT_EQ(refused.rfind("HTTP/1.0 404", 0), 0u) << refused;
}

// Sends one line command over TCP and waits for its answer.
std::string Command(const sockaddr_in& address, const std::string& line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        char buffer[256];
        for (ssize_t count; answer.find('\n') == std::string::npos &&
                            (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return answer;
}

// Where the difference signal of a left-only 1 kHz tone (its 39 kHz
// sideband) falls below half its level of the half second before `from`, and
// stays there for 5 ms: 1-ms steps, which hold whole periods of the pilot and
// both sidebands. 0 when it does not fall.
size_t DifferenceSignalEnd(const std::vector<float>& composite, size_t from) {
    const size_t step = 192;
    auto level = [&](size_t at) { return MeasureTone(composite, at, step, 39000).Amplitude; };
    double before = 0;
    const size_t steps = 500;
    for (size_t k = 1; k <= steps; ++k)
        before += level(from - k * step) / steps;
    size_t low = 0;
    for (size_t at = from; at + step <= composite.size(); at += step) {
        low = level(at) < 0.5 * before ? low + 1 : 0;
        if (low == 5)
            return at - 4 * step;
    }
    return 0;
}

// The PTY a group carries (every group type has it in block B).
int GroupPty(const TRdsGroup& group) {
    return (group.Blocks[1] >> 5) & 0x1F;
}

// A playout system on another process changes the RDS through the control
// server of a streaming quorvel-run: line commands over TCP, then a UECP frame
// over UDP. The receiver reads the last of each from the recorded composite.
//
// How soon a change is on air, measured in the recording: the recorder's file
// length when the command is answered tells where the sound handed over at
// that moment lands, and the output path (the encoder's buffers, the server,
// the recorder) adds its latency. That latency is measured in the same run
// by a marker that is not tied to RDS groups: SIGHUP with the settings
// file's 38 kHz level turned to 0 takes the difference signal of a tone on
// the left away from the encoder's next block, so where it goes in the
// recording, against the file's length at the signal, is the latency. The
// change measured is a PTY, which every group carries in its block B, so the
// first group with it is the first group started after the command.
TEST(RunToolOnTheServer, APlayoutSystemChangesTheRdsOverTheNetwork) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const int port = FreeLoopbackPort();
    const std::string settings = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                 "/quorvel-marker-" + std::to_string(getpid()) + ".ini";
    std::ofstream(settings) << "[Settings]\n38kSignal=1000\n";
    TServerPlayer player("sine 1000", "remix 1v0.5 0");  // left only: a difference signal
    TCompositeRecorder recorder;
    ToolProcess run(RunnerBinary(),
                    {"--settings", settings, "--in", "quorvel_a_in", "--out", "quorvel_b_out",
                     "--seconds", "13", "--log", "events", "--buffer", "76800", "--rds-pi", "C201",
                     "--rds-ps", "Before", "--control-port", std::to_string(port)});
    ASSERT_TRUE(run.WaitForOutput("stream started", 10.0)) << run.OutputSoFar();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int playout = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(playout, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string lines = "PS=NEWS\nRT=Sisters - Tonight\nTA=1\n";
    ::send(playout, lines.data(), lines.size(), MSG_NOSIGNAL);
    std::string answers;
    char buffer[256];
    for (ssize_t count; answers.size() < 9 && (count = ::recv(playout, buffer, sizeof buffer, 0)) > 0;)
        answers.append(buffer, static_cast<size_t>(count));
    ::close(playout);
    EXPECT_EQ(answers, "OK\nOK\nOK\n");

    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Command(address, "PTY=10\n"), "OK\n");
    const size_t changeAnswered = recorder.FramesSoFar();

    // PS "QUORVEL " as one UECP frame (data set 0, service 0, sequence 1).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const unsigned char frame[] = {0xFE, 0x00, 0x00, 0x01, 0x0B, 0x02, 0x00, 0x00, 0x51, 0x55,
                                   0x4F, 0x52, 0x56, 0x45, 0x4C, 0x20, 0x63, 0xC2, 0xFF};
    const int datagrams = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(datagrams, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
    ::close(datagrams);

    // The marker. SIGHUP also sets the RDS of the command line again: what
    // the commands set is judged before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ofstream(settings) << "[Settings]\n38kSignal=0\n";
    run.Signal(SIGHUP);
    const size_t markerSent = recorder.FramesSoFar();
    const ToolResult r = run.Wait();
    recorder.Stop();
    std::remove(settings.c_str());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("NEWS"), std::string::npos) << "the lines' name in the events log\n"
                                                      << r.Out;

    const std::vector<float> recorded = recorder.Left();
    const size_t steady = SteadyStart(recorded);
    ASSERT_LT(steady + static_cast<size_t>(9.0 * kRate), recorded.size()) << "too little composite";
    ASSERT_LT(steady, changeAnswered) << "the change came before the stream was steady";
    const TRdsDecoded rds = DecodeRds(recorded.data() + steady, markerSent - steady);
    ASSERT_TRUE(rds.Synchronised);
    EXPECT_EQ(rds.Pi, 0xC201);
    EXPECT_EQ(rds.PsText(), "QUORVEL ") << "the UECP frame's name, on air after the lines' one";
    EXPECT_EQ(rds.Rt, "Sisters - Tonight");
    EXPECT_TRUE(rds.Ta);
    EXPECT_EQ(rds.Pty, 10);

    // The first group with the new PTY, against the moment of the answer. A
    // group lost before it (a bad block) would hide when the change came.
    size_t firstChanged = 0, before = 0;
    for (const TRdsGroup& group : rds.Groups) {
        if (GroupPty(group) == 10) {
            firstChanged = steady + group.StartSample;
            break;
        }
        before = steady + group.StartSample;
    }
    ASSERT_GT(firstChanged, changeAnswered);
    const double groupFrames = 104 * kRate / 1187.5;
    ASSERT_LT(static_cast<double>(firstChanged - before), 1.5 * groupFrames)
        << "the group before the first changed one was not received (" << rds.BadBlocks
        << " bad blocks)";
    const size_t markerSeen = DifferenceSignalEnd(recorded, markerSent);
    ASSERT_GT(markerSeen, markerSent) << "the 38 kHz level did not change after SIGHUP";
    const double latency = static_cast<double>(markerSeen - markerSent) / kRate;
    const double onAirAfter = static_cast<double>(firstChanged - changeAnswered) / kRate - latency;
    // Two groups of 104 bits at 1187.5 bit/s. The tolerance: the encoder
    // takes the change and the marker each at its next 20-ms block, and the
    // marker is found in 1-ms steps.
    const double twoGroups = 2 * 104 / 1187.5, tolerance = 0.025;
    EXPECT_LE(onAirAfter, twoGroups + tolerance) << "output path latency " << latency << " s";
    EXPECT_GE(onAirAfter, -tolerance) << "output path latency " << latency << " s";
    RecordProperty("output_latency_ms", std::to_string(latency * 1000));
    RecordProperty("change_on_air_after_ms", std::to_string(onAirAfter * 1000));
    std::printf("output path latency %.1f ms; PTY on air %.1f ms after the answer (two groups: "
                "%.1f ms)\n",
                latency * 1000, onAirAfter * 1000, twoGroups * 1000);
}

}  // namespace
}  // namespace quorvel::test

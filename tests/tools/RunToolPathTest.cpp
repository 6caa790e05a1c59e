// quorvel-run tells what the way to a device does: a sound server's sink at
// 48 kHz resamples the multiplex (one line per start, naming the rate), a sink
// the server lacks is named after the numbered result, and the device list
// marks the sound server's devices. Needs the private server (quorvel_slow).

#include <gtest/gtest.h>

#include <string>

#include "tests/audio/SoundServer.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RunToolPath, TheLineNamesWhatTheWayToTheDeviceDoes) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const struct {
        const char* Out;
        const char* Expected;  // once on stderr
    } cases[] = {
        {"quorvel_slow_out", "sink \"quorvel_slow\", which runs at 48000 Hz"},
        {"quorvel_u_out",
         "Output format not supported: 32 \u2014 the sound server has no sink \"quorvel_u\""},
    };
    for (const auto& c : cases) {
        const ToolResult run = RunRunner({"--in", "quorvel_a_in", "--out", c.Out, "--seconds", "2"});
        EXPECT_EQ(Count(run.Err, c.Expected), 1u) << c.Out << ":\n" << run.Err;
    }
    const ToolResult fast =
        RunRunner({"--in", "quorvel_a_in", "--out", "quorvel_b_out", "--seconds", "1"});
    EXPECT_EQ(fast.Err.find("which runs at"), std::string::npos) << fast.Err;
}

TEST(RunToolPath, TheListMarksTheSoundServersDevices) {
    QUORVEL_REQUIRE_SOUND_SERVER();
    const ToolResult list = RunRunner({"--list-devices"});
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_NE(list.Out.find("  quorvel_slow_out\t[sound server (PulseAudio)]"), std::string::npos)
        << list.Out;
}

}  // namespace
}  // namespace quorvel::test

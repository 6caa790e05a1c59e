// quorvel-run as a user runs it, where no sound server is needed: the help and
// the simulated devices in virtual time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

// Both tools explain their --level38k alike: the window's percentage.
TEST(RunTool, BothToolsHelpTellWhatTheLevelMeans) {
    for (const ToolResult& help : {RunEncoder({"--help"}), RunRunner({"--help"})}) {
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_NE(help.Out.find("--level38k PERCENT level of the 38 kHz difference signal in "
                                "percent, as the\n                     window's slider shows it: "
                                "0 to 200 in steps of 0.1;\n                     100 by default, "
                                "86 balances it with the mono sum\n"),
                  std::string::npos)
            << help.Out;
    }
}

// An empty settings file is no settings file: one line and exit 2, before any
// device is looked for.
TEST(RunTool, AnEmptySettingsFileIsRefusedAtTheStart) {
    const std::string path = "/tmp/quorvel-empty-" + std::to_string(::getpid()) + ".ini";
    std::ofstream(path).close();
    const ToolResult r = RunRunner({"--settings", path, "--simulate"});
    std::remove(path.c_str());
    EXPECT_EQ(r.ExitCode, 2) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "quorvel-run: the settings file \"" + path +
                         "\" holds no setting of this program (such as [Settings] "
                         "BufferSize=192000)\n");
    EXPECT_EQ(r.Out, "");
}

struct ClockCase {
    const char* InPpm;
    bool Restarts;  // beyond what the drift compensation follows at the default buffer
};

// Every frame the simulated input records is encoded once, waits in the ring
// at the end, or was dropped with the rings by an automatic restart; the last
// is no loss of the engine's, and clocks too far apart for the drift
// compensation show as restarts or backlogs dropped, over the option's whole
// range.
TEST(RunTool, TheSimulationAccountsForEveryRecordedFrame) {
    const ClockCase cases[] = {{"0", false},       {"2000", false},  {"-2000", false},
                               {"50000", true},    {"-50000", true}, {"100000", true},
                               {"-100000", true}};
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.InPpm);
        const ToolResult r = RunRunner({"--simulate", "--in-ppm", c.InPpm, "--hours", "0.01"});
        EXPECT_EQ(r.Err, "");
        EXPECT_NE(r.Out.find(": every recorded frame consumed once or dropped by a restart\n"),
                  std::string::npos)
            << r.Out;
        EXPECT_EQ(r.Out.find("LOST"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("contract violations seen by the simulated devices: 0\n"),
                  std::string::npos)
            << r.Out;
        const size_t restarts = r.Out.find("automatic restarts: ");
        const size_t backlogs = r.Out.find("backlogs dropped: ");
        ASSERT_NE(restarts, std::string::npos) << r.Out;
        ASSERT_NE(backlogs, std::string::npos) << r.Out;
        const bool outOfStep =
            std::stoi(r.Out.substr(restarts + 20)) + std::stoi(r.Out.substr(backlogs + 18)) > 0;
        EXPECT_EQ(outOfStep, c.Restarts) << r.Out;
        EXPECT_EQ(r.ExitCode, c.Restarts ? 1 : 0) << "a run that could not keep in step fails";
        EXPECT_EQ(r.Out.find("further apart than the drift compensation follows") !=
                      std::string::npos,
                  c.Restarts)
            << r.Out;
    }
}

}  // namespace
}  // namespace quorvel::test

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <tuple>

#include "tools/run/RunOptions.h"

namespace quorvel {
namespace {

bool Parse(std::vector<std::string> args, TRunOptions& options, std::string& error) {
    return ParseRunOptions(args, options, error);
}

TEST(ParseRunOptions, OptionsSetTheRun) {
    TRunOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--in", "quorvel_a_in", "--out", "2", "--buffer", "96000", "--level38k",
                       "25", "--no-preemphasis", "--75us", "--no-clipper", "--no-cutoff",
                       "--capture", "--seconds", "30"},
                      options, error))
        << error;
    EXPECT_EQ(options.Mode, TRunMode::Stream);
    EXPECT_EQ(options.InputChoice, "quorvel_a_in");
    EXPECT_EQ(options.OutputChoice, "2");
    EXPECT_EQ(options.Settings.BufferSize, 96000);
    EXPECT_EQ(options.Settings.Level38k, 250) << "25 % as the window's label shows it";
    EXPECT_FALSE(options.Settings.PreEmphasis);
    EXPECT_FALSE(options.Settings.PreEmphasis50us);
    EXPECT_FALSE(options.Settings.Clipper);
    EXPECT_FALSE(options.Settings.CutOff);
    EXPECT_TRUE(options.Capture);
    EXPECT_EQ(options.Seconds, 30);

    TRunOptions simulate;
    ASSERT_TRUE(Parse({"--simulate", "--in-ppm", "-5000", "--hours", "6"}, simulate, error))
        << error;
    EXPECT_EQ(simulate.Mode, TRunMode::Simulate);
    EXPECT_EQ(simulate.InPpm, -5000);
    EXPECT_EQ(simulate.Hours, 6);
    EXPECT_FALSE(simulate.ControlOn) << "no control server unless asked";
}

TEST(ParseRunOptions, TheControlServerOnlyWhenAPortIsGiven) {
    TRunOptions plain, control;
    std::string error;
    ASSERT_TRUE(Parse({"--control-address", "::1"}, plain, error)) << error;
    EXPECT_FALSE(plain.ControlOn);
    ASSERT_TRUE(Parse({"--control-port", "7400", "--control-allow", "10.0.0.0/8"}, control, error))
        << error;
    EXPECT_TRUE(control.ControlOn);
    EXPECT_EQ(control.Control.Port, 7400);
    EXPECT_EQ(control.Control.Address, "127.0.0.1") << "loopback unless told otherwise";
    EXPECT_EQ(control.Control.AllowedPeers, "10.0.0.0/8");
}

// The percentage means what the window's label and quorvel-encode mean: the
// slider position in tenths, over the whole slider.
TEST(ParseRunOptions, Level38kIsTheWindowsPercentage) {
    for (const auto& [text, position] : std::vector<std::pair<std::string, int>>{
             {"0", 0}, {"0.1", 1}, {"86", 860}, {"86.5", 865}, {"100", 1000}, {"200", 2000}}) {
        TRunOptions options;
        std::string error;
        ASSERT_TRUE(Parse({"--level38k", text}, options, error)) << text << ": " << error;
        EXPECT_EQ(options.Settings.Level38k, position) << text;
    }
}

TEST(ParseRunOptions, WhatItCannotUseIsOneClearLine) {
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--in"}, "--in needs a value"},
        {{"--buffer", "500"}, "--buffer takes a number from 768 to 768000"},
        {{"--buffer", "lots"}, "--buffer takes a number"},
        {{"--level38k", "200.1"}, "--level38k: '200.1' is out of range (0 to 200 in steps of 0.1)"},
        {{"--level38k", "86.05"}, "--level38k: '86.05' is finer than a step of 0.1"},
        {{"--level38k"}, "--level38k needs a value"},
        {{"--seconds", "-1"}, "--seconds takes a number"},
        {{"--settings"}, "--settings needs a file"},
        {{"--control-port", "65536"}, "--control-port: '65536' is no port (1 to 65535)"},
        {{"--control-port", "0"}, "--control-port: '0' is no port (1 to 65535)"},
        {{"--status-port", "80x"}, "--status-port: '80x' is no port"},
        {{"--control-address", "localhost"}, "--control-address: 'localhost' is no IPv4 or IPv6"},
        {{"--status-address", "10.0.0"}, "--status-address: '10.0.0' is no IPv4 or IPv6"},
        {{"--control-allow", "10.0.0.0/33"}, "--control-allow: '10.0.0.0/33' is no peer address"},
        {{"--control-allow"}, "--control-allow needs a value"},
        {{"--settings", "/nonexistent/Quorvel.ini"}, "the settings file"},
    };
    for (const auto& [args, expected] : bad) {
        TRunOptions options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << args[0];
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A settings file of the test's own, named where "@" stands in the options, or
// put in front when they have no "@".
class RdsOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quorvel-run-rds-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        File = name;
    }
    void TearDown() override { std::remove(File.c_str()); }

    bool ParseWith(const char* fileText, std::vector<std::string> args, TRunOptions& options,
                   std::string& error) {
        if (fileText) {
            std::ofstream(File) << fileText;
            bool placed = false;
            for (auto& arg : args)
                if (arg == "@") {
                    arg = File;
                    placed = true;
                }
            if (!placed)
                args.insert(args.begin(), {"--settings", File});
        }
        return Parse(args, options, error);
    }

    std::string File;
};

// The default settings with the changes `change` makes.
TRdsSettings With(void (*change)(TRdsSettings&)) {
    TRdsSettings settings;
    change(settings);
    return settings;
}

// RDS and the carriers' precision from the settings file's sections, then the
// options on top, wherever they stand.
TEST_F(RdsOptionsTest, FromTheFileThenTheOptions) {
    struct TCase {
        const char* What;
        const char* FileText;  // nullptr: no --settings
        std::vector<std::string> Args;
        TRdsSettings Rds;
        bool Precise;
    };
    const TCase cases[] = {
        {"nothing: RDS off, carriers as always", nullptr, {}, {}, false},
        {"a file without the sections changes nothing",
         "[Settings]\nBufferSize=96000\n",
         {},
         {},
         false},
        {"every option",
         nullptr,
         {"--rds-pi", "c201", "--rds-ps", "Quorvel", "--rds-rt", "Hello", "--rds-pty", "10",
          "--rds-tp", "--rds-ta", "--rds-ct", "--rds-level", "4.5", "--precise-carriers"},
         With([](TRdsSettings& r) {
             r.On = true;
             r.Pi = 0xC201;
             r.Ps = "Quorvel";
             r.Rt = "Hello";
             r.Pty = 10;
             r.Tp = true;
             r.Ta = true;
             r.Ct = true;
             r.LevelTenths = 45;
         }),
         true},
        {"the text file",
         nullptr,
         {"--rds-pi", "0x1", "--rds-rt-file", "/srv/rt.txt"},
         With([](TRdsSettings& r) {
             r.On = true;
             r.Pi = 1;
             r.RtFile = "/srv/rt.txt";
         }),
         false},
        {"a name without a PI leaves RDS off",
         nullptr,
         {"--rds-ps", "Quorvel"},
         With([](TRdsSettings& r) { r.Ps = "Quorvel"; }),
         false},
        {"the file's sections",
         "[RDS]\nPI=D3C2\nPS=File FM\nRT=From the file\nPTY=5\nCT=1\nLevel=2.5\n"
         "[Signal]\nPreciseCarriers=1\n",
         {},
         With([](TRdsSettings& r) {
             r.On = true;
             r.Pi = 0xD3C2;
             r.Ps = "File FM";
             r.Rt = "From the file";
             r.Pty = 5;
             r.Ct = true;
             r.LevelTenths = 25;
         }),
         true},
        {"the options over the file, wherever they stand",
         "[RDS]\nPI=D3C2\nPS=File FM\nLevel=2.5\n",
         {"--rds-ps", "Option", "--settings", "@", "--rds-level", "6"},
         With([](TRdsSettings& r) {
             r.On = true;
             r.Pi = 0xD3C2;
             r.Ps = "Option";
             r.LevelTenths = 60;
         }),
         false},
        {"switched off in the file",
         "[RDS]\nEnabled=0\nPI=D3C2\n",
         {},
         With([](TRdsSettings& r) { r.Pi = 0xD3C2; }),
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TRunOptions options;
        std::string error;
        ASSERT_TRUE(ParseWith(c.FileText, c.Args, options, error)) << error;
        EXPECT_EQ(options.Rds, c.Rds) << "PI " << options.Rds.Pi << ", PS " << options.Rds.Ps
                                      << ", level " << options.Rds.LevelTenths;
        EXPECT_EQ(options.PreciseCarriers, c.Precise);
    }
}

// The protection filter and peak control: off unless the file's [Signal] or an
// option switches them on; an option switches on what the file left off.
TEST_F(RdsOptionsTest, SignalStagesFromTheFileThenTheOptions) {
    struct TCase {
        const char* FileText;  // nullptr: no --settings
        std::vector<std::string> Args;
        TSignalStages Stages;
    };
    const TCase cases[] = {
        {nullptr, {}, {false, false}},
        {nullptr, {"--protection-filter"}, {true, false}},
        {nullptr, {"--peak-control"}, {false, true}},
        {"[Signal]\nProtectionFilter=1\nPeakControl=1\n", {}, {true, true}},
        {"[Signal]\nProtectionFilter=0\n", {"--peak-control"}, {false, true}},
        {"[Signal]\nProtectionFilter=0\n", {"--protection-filter"}, {true, false}},
        {nullptr, {"--mpx-power-limit"}, {false, false, true, 0}},
        {nullptr, {"--mpx-power-threshold", "-1.5"}, {false, false, false, -15}},
        {"[Signal]\nMpxPowerLimit=1\nMpxPowerThreshold=-12\n", {}, {false, false, true, -120}},
        {"[Signal]\nMpxPowerThreshold=2.5\n", {"--mpx-power-limit"}, {false, false, true, 25}},
        {"[Signal]\nMpxPowerThreshold=2.5\n", {"--mpx-power-threshold", "0"}, {false, false, false, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FileText ? c.FileText : "no file");
        TRunOptions options;
        std::string error;
        ASSERT_TRUE(ParseWith(c.FileText, c.Args, options, error)) << error;
        EXPECT_EQ(options.Stages.ProtectionFilter, c.Stages.ProtectionFilter);
        EXPECT_EQ(options.Stages.PeakControl, c.Stages.PeakControl);
        EXPECT_EQ(options.Stages.MpxPowerLimit, c.Stages.MpxPowerLimit);
        EXPECT_EQ(options.Stages.MpxPowerThresholdTenths, c.Stages.MpxPowerThresholdTenths);
    }
}

// What cannot be used, on the command line or in the file, is one line.
TEST_F(RdsOptionsTest, WhatItCannotUseIsOneLine) {
    const std::tuple<const char*, std::vector<std::string>, const char*> refused[] = {
        {nullptr, {"--rds-pi", "C2011"}, "--rds-pi: 'C2011' is no PI code"},
        {nullptr, {"--rds-pi", "G1"}, "--rds-pi: 'G1' is no PI code"},
        {nullptr, {"--rds-pty", "32"}, "--rds-pty: '32' is no programme type"},
        {nullptr, {"--rds-pty", "1.5"}, "--rds-pty: '1.5' is no programme type"},
        {nullptr, {"--rds-level", "10.5"}, "--rds-level: '10.5'"},
        {nullptr, {"--rds-level", "4.25"}, "--rds-level: '4.25'"},
        {nullptr, {"--rds-rt"}, "--rds-rt needs a value"},
        // Longer than RDS carries: refused, never cut.
        {nullptr, {"--rds-ps", "QUORVEL FM"},
         "--rds-ps: \"QUORVEL FM\" has 10 characters; a programme service name (PS) has at most 8"},
        {nullptr, {"--rds-rt", std::string(65, 'x')}, "has 65 characters; a RadioText has at most 64"},
        {"[RDS]\nPI=C201\nPS=Café Ünïcode\n", {}, "[RDS] PS: \"Café Ünïcode\" has 12 characters"},
        {"[Signal]\nPeakControl=on\n", {}, "[Signal] PeakControl: 'on' is no switch"},
        {nullptr, {"--mpx-power-threshold", "3.1"}, "--mpx-power-threshold: '3.1'"},
        {nullptr, {"--mpx-power-threshold", "-12.1"}, "--mpx-power-threshold: '-12.1'"},
        {nullptr, {"--mpx-power-threshold", "0.05"}, "--mpx-power-threshold: '0.05'"},
        {"[Signal]\nMpxPowerThreshold=loud\n", {}, "[Signal] MpxPowerThreshold: 'loud'"},
        {"[RDS]\nPI=station\n", {}, "[RDS] PI: 'station' is no PI code"},
        {"[RDS]\nPI=C201\nLevel=12\n", {}, "[RDS] Level: '12'"},
        {"[Signal]\nPreciseCarriers=yes\n", {}, "[Signal] PreciseCarriers: 'yes' is no switch"},
    };
    for (const auto& [fileText, args, expected] : refused) {
        SCOPED_TRACE(expected);
        TRunOptions options;
        std::string error;
        EXPECT_FALSE(ParseWith(fileText, args, options, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(ChooseDevice, ByIndexFullNameOrAUniquePart) {
    const std::vector<std::string> list = {"Wave mapper", "quorvel_a_in", "quorvel_b_in", "pulse",
                                           "quorvel_a"};
    struct TCase {
        const char* Choice;
        std::optional<int> Expected;
        const char* Error;
    } const cases[] = {
        {"0", 0, ""},
        {"3", 3, ""},
        {"5", std::nullopt, "no device with index 5"},
        {"quorvel_a", 4, ""},  // the full name wins over parts of others
        {"b_in", 2, ""},
        {"puls", 3, ""},
        {"quorvel", std::nullopt, "fits more than one device"},
        {"speakers", std::nullopt, "no device named \"speakers\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ChooseDevice(list, c.Choice, error), c.Expected) << c.Choice;
        EXPECT_NE(error.find(c.Error), std::string::npos) << c.Choice << ": " << error;
    }
}

// The control server from the file's [Control] section, the options on top.
TEST_F(RdsOptionsTest, TheControlServerFromTheFileThenTheOptions) {
    TRunOptions fromFile, overridden, off, bad;
    std::string error;
    const char* section = "[Control]\nPort=7400\nAddress=::1\nAllow=::1, 10.0.0.0/8\n";
    ASSERT_TRUE(ParseWith(section, {}, fromFile, error)) << error;
    EXPECT_TRUE(fromFile.ControlOn);
    EXPECT_EQ(fromFile.Control.Port, 7400);
    EXPECT_EQ(fromFile.Control.Address, "::1");
    EXPECT_EQ(fromFile.Control.AllowedPeers, "::1, 10.0.0.0/8");
    ASSERT_TRUE(ParseWith(section, {"--control-port", "7500", "--control-address", "127.0.0.1"},
                          overridden, error))
        << error;
    EXPECT_EQ(overridden.Control.Port, 7500);
    EXPECT_EQ(overridden.Control.Address, "127.0.0.1");
    ASSERT_TRUE(ParseWith("[Control]\nPort=0\n", {}, off, error)) << error;
    EXPECT_FALSE(off.ControlOn);
    EXPECT_FALSE(ParseWith("[Control]\nPort=70000\n", {}, bad, error));
    EXPECT_NE(error.find("[Control] Port: '70000' is no port"), std::string::npos) << error;
}

// The status endpoint's keys beside the control server's, under the options;
// every unreadable value of the section is named in the one line.
TEST_F(RdsOptionsTest, TheStatusEndpointFromTheFileThenTheOptions) {
    TRunOptions fromFile, overridden, bad;
    std::string error;
    const char* section = "[Control]\nStatusPort=9100\nStatusAddress=::1\n";
    ASSERT_TRUE(ParseWith(section, {}, fromFile, error)) << error;
    EXPECT_EQ(fromFile.StatusPort, 9100);
    EXPECT_EQ(fromFile.StatusAddress, "::1");
    EXPECT_FALSE(fromFile.ControlOn) << "one server does not bring the other";
    ASSERT_TRUE(ParseWith(section, {"--status-address", "127.0.0.1"}, overridden, error)) << error;
    EXPECT_EQ(overridden.StatusPort, 9100);
    EXPECT_EQ(overridden.StatusAddress, "127.0.0.1");
    EXPECT_FALSE(ParseWith("[Control]\nPort=7400\nAddress=any\nAllow=10.0.0.0/8 bad\n"
                           "StatusPort=-1\nStatusAddress=::1\n",
                           {}, bad, error));
    for (const char* clause :
         {"[Control] Address: 'any' is no IPv4 or IPv6 address",
          "[Control] Allow: 'bad' is no peer address", "[Control] StatusPort: '-1' is no port"})
        EXPECT_NE(error.find(clause), std::string::npos) << clause << " in " << error;
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvel

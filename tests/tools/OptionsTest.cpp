/*
 * Feeds argument lists, without a program name, to ParseOptions and checks the result it returns.
 * Accepted lines are compared setting by setting with a table row, while rejected lines must fail
 * with an error holding a given fragment. Help is tested apart, since it is accepted without file
 * names.
 */
#include <gtest/gtest.h>

#include "tools/encode/Options.h"

namespace quorvel {
namespace {

// Rows fill these members by position and leave off the tail, which then takes the defaults here:
// what a line with two file names alone must give. A member added in the middle would shift the
// values of the longer rows.
struct ValidLine {
    std::vector<std::string> Args;
    bool PreEmphasisOn = true;
    TPreEmphasisSet Set = psFifty;
    bool ClipperOn = true;
    bool CutOffOn = true;
    // In tenths of the value given to --level38k: 86.5 becomes 865, and the default 1000 stands
    // for 100.0.
    int Position = 1000;
    OutputFormat Format = OutputFormat::Wav;
};

TEST(Options, ValidCommandLinesSetTheChain) {
    const std::vector<ValidLine> cases = {
        {{"in.wav", "out.wav"}},
        {{"in.wav", "out.wav", "--no-preemphasis"}, false},
        {{"--75us", "in.wav", "out.wav"}, true, psSeventyFive},
        {{"in.wav", "--no-clipper", "out.wav"}, true, psFifty, false},
        {{"in.wav", "out.wav", "--no-cutoff"}, true, psFifty, true, false},
        {{"in.wav", "out.wav", "--level38k", "86"}, true, psFifty, true, true, 860},
        {{"in.wav", "out.wav", "--level38k=86.5"}, true, psFifty, true, true, 865},
        {{"in.wav", "out.wav", "--level38k", "0"}, true, psFifty, true, true, 0},
        {{"in.wav", "out.wav", "--level38k", "200"}, true, psFifty, true, true, 2000},
        {{"in.wav", "out.wav", "--raw"}, true, psFifty, true, true, 1000, OutputFormat::Raw},
        {{"--no-preemphasis", "--75us", "--no-clipper", "--no-cutoff", "--level38k", "12.3",
          "--raw", "in.wav", "out.raw"},
         false,
         psSeventyFive,
         false,
         false,
         123,
         OutputFormat::Raw},
        // The last level given wins; "--" lets a file name start with a dash.
        {{"in.wav", "out.wav", "--level38k", "50", "--level38k", "60"},
         true,
         psFifty,
         true,
         true,
         600},
        {{"--", "-in.wav", "-out.wav"}},
    };
    for (const ValidLine& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const ParsedOptions parsed = ParseOptions(c.Args);
        // A failed parse ends the whole test here, since its settings would mean nothing; a wrong
        // setting below is reported and the remaining rows still run.
        ASSERT_TRUE(parsed.Ok()) << parsed.Error;
        const EncodeOptions& o = parsed.Options;
        EXPECT_EQ(o.PreEmphasisOn, c.PreEmphasisOn);
        EXPECT_EQ(o.PreEmphasisSet, c.Set);
        EXPECT_EQ(o.ClipperOn, c.ClipperOn);
        EXPECT_EQ(o.CutOffOn, c.CutOffOn);
        EXPECT_EQ(o.Level38kPosition, c.Position);
        EXPECT_EQ(o.Format, c.Format);
        EXPECT_FALSE(o.ShowHelp);
    }
    // The table compares no paths, so the dashed names are checked here, in their order.
    const ParsedOptions dashes = ParseOptions({"--", "-in.wav", "-out.wav"});
    EXPECT_EQ(dashes.Options.InputPath, "-in.wav");
    EXPECT_EQ(dashes.Options.OutputPath, "-out.wav");
}

TEST(Options, HelpNeedsNoFiles) {
    for (const char* flag : {"--help", "-h"}) {
        const ParsedOptions parsed = ParseOptions({flag});
        EXPECT_TRUE(parsed.Ok()) << parsed.Error;
        EXPECT_TRUE(parsed.Options.ShowHelp);
    }
}

// The level rows sit just past what is accepted: 200.1 is one step above the top, and 86.05 is in
// range but would need 860.5 tenths. The -1 must be read as the option's value, not as an unknown
// option.
TEST(Options, InvalidCommandLinesSayWhatIsWrong) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "missing input and output"},
        {{"in.wav"}, "missing output"},
        {{"in.wav", "out.wav", "extra.wav"}, "unexpected argument 'extra.wav'"},
        {{"in.wav", "out.wav", "--fast"}, "unknown option '--fast'"},
        {{"in.wav", "out.wav", "-x"}, "unknown option '-x'"},
        {{"in.wav", "out.wav", "--level38k"}, "--level38k needs a value"},
        {{"in.wav", "out.wav", "--level38k", "200.1"}, "out of range"},
        {{"in.wav", "out.wav", "--level38k", "-1"}, "out of range"},
        {{"in.wav", "out.wav", "--level38k=abc"}, "not a number"},
        {{"in.wav", "out.wav", "--level38k", "86.05"}, "step of 0.1"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ParsedOptions parsed = ParseOptions(args);
        EXPECT_FALSE(parsed.Ok());
        EXPECT_NE(parsed.Error.find(message), std::string::npos) << parsed.Error;
        EXPECT_EQ(parsed.Error.find('\n'), std::string::npos) << "one line only";
    }
}

}  // namespace
}  // namespace quorvel

// quorvel-encode with RDS, as a user runs it: the written file is read back by
// the tests' own RDS receiver, which must find every field that was asked for
// and not a single block in error.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/rds/RdsDecoder.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

constexpr int kToneRate = 48000;
constexpr int kMpxRate = 192000;
// Long enough for the whole RadioText (about five seconds) and a clock group.
constexpr int kSeconds = 7;
// One group: 104 bits of 16 pilot periods each.
constexpr size_t kGroupFrames = 104 * 16 * kMpxRate / 19000;

size_t CountLines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// The table bytes a decoded name or text holds, as a string to compare with.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// 1 kHz left, 400 Hz right at a programme's level: the audio the RDS rides on.
std::vector<int16_t> Programme(size_t frames) {
    return StereoTone(frames, kToneRate, 1000.0, 0.3, 400.0, 0.3);
}

// The UTC time a clock group stands for.
std::time_t UtcOf(const TRdsClockTime& clock) {
    constexpr uint32_t kMjdOfUnixEpoch = 40587;
    return static_cast<std::time_t>(clock.Mjd - kMjdOfUnixEpoch) * 86400 + clock.Hour * 3600 +
           clock.Minute * 60;
}

class EncodeRds : public testing::Test {
  protected:
    TempFolder folder_;
    std::string input_ = folder_.File("programme.wav");
    std::string output_ = folder_.File("mpx.wav");

    void SetUp() override {
        WritePcm16File(input_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kToneRate, 2,
                       Programme(static_cast<size_t>(kToneRate) * kSeconds));
    }

    // Encodes the programme with `options` and decodes the RDS of one channel.
    TRdsDecoded EncodeAndDecode(const std::vector<std::string>& options) {
        std::vector<std::string> args{input_, output_};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        const FloatAudio mpx = ReadFloatFile(output_);
        EXPECT_EQ(mpx.Rate, kMpxRate);
        EXPECT_EQ(mpx.Frames(), static_cast<size_t>(kMpxRate) * kSeconds);
        return DecodeRds(mpx.Samples.data(), mpx.Frames(), 2);
    }
};

void ExpectCleanReception(const TRdsDecoded& d) {
    EXPECT_TRUE(d.Synchronised);
    EXPECT_EQ(d.BadBlocks, 0u);
    // 1187.5 bit/s, 26 bits a block: about 45 blocks a second.
    EXPECT_GT(d.GoodBlocks, 40u * (kSeconds - 1));
}

TEST_F(EncodeRds, EveryOptionComesBackFromTheFile) {
    const std::time_t before = std::time(nullptr);
    const TRdsDecoded d = EncodeAndDecode({"--rds-pi", "c201", "--rds-ps", "QUORVEL", "--rds-rt",
                                           "Quorvel on air: the RadioText test", "--rds-pty", "10",
                                           "--rds-tp", "--rds-ta", "--rds-ct"});
    const std::time_t after = std::time(nullptr);
    ExpectCleanReception(d);
    std::printf("RDS: %zu good blocks, %zu bad, %zu groups; first sync at %.3f s\n", d.GoodBlocks,
                d.BadBlocks, d.Groups.size(), static_cast<double>(d.SyncSample) / kMpxRate);
    RecordProperty("rds_good_blocks", std::to_string(d.GoodBlocks));
    RecordProperty("rds_bad_blocks", std::to_string(d.BadBlocks));

    EXPECT_EQ(d.Pi, uint16_t{0xC201});
    EXPECT_EQ(d.Pty, uint8_t{10});
    EXPECT_TRUE(d.Tp);
    EXPECT_TRUE(d.Ta);
    EXPECT_EQ(d.Stereo(), std::optional<bool>(true)) << "the multiplex carries a pilot";
    EXPECT_EQ(d.PsText(), "QUORVEL ");
    ASSERT_FALSE(d.ServiceNames.empty());
    EXPECT_LT(d.ServiceNames.front().Sample, static_cast<size_t>(kMpxRate)) << "within a second";
    EXPECT_EQ(d.Rt, "Quorvel on air: the RadioText test");
    ASSERT_FALSE(d.RadioTexts.empty());
    EXPECT_LT(d.RadioTexts.front().Sample, static_cast<size_t>(kMpxRate) * 6)
        << "the whole text within about five seconds";

    // The minute the output starts in, as if played from the start of the encoding.
    // A receiver loses the file's first group while it locks on; the time must
    // come after it, and within a second rather than at the next minute.
    ASSERT_FALSE(d.Clocks.empty());
    EXPECT_GT(d.Clocks.front().Sample, kGroupFrames);
    EXPECT_LT(d.Clocks.front().Sample, static_cast<size_t>(kMpxRate));
    const std::time_t clock = UtcOf(d.Clocks.front());
    EXPECT_GE(clock, before - before % 60);
    EXPECT_LE(clock, after);
}

TEST_F(EncodeRds, ClockCarriesTheLocalOffset) {
    struct ZoneCase {
        const char* Zone;  // POSIX form: the sign is the offset west of UTC
        int OffsetHalfHours;
    };
    for (const ZoneCase& c :
         {ZoneCase{"UTC0", 0}, ZoneCase{"QRV-5:30", 11}, ZoneCase{"QRW3", -6}}) {
        SCOPED_TRACE(c.Zone);
        const ScopedTimeZone zone(c.Zone);
        const std::time_t before = std::time(nullptr);
        const TRdsDecoded d = EncodeAndDecode({"--rds-pi", "1234", "--rds-ct"});
        ExpectCleanReception(d);
        ASSERT_FALSE(d.Clocks.empty()) << "a clock group within the first seconds";
        EXPECT_GT(d.Clocks.front().Sample, kGroupFrames) << "not in the group receivers lose";
        EXPECT_EQ(d.Clocks.front().OffsetHalfHours, c.OffsetHalfHours);
        EXPECT_LE(std::abs(UtcOf(d.Clocks.front()) - before), 60) << "the date and time in UTC";
    }
}

// With the output going on air at a given moment (--on-air-at, to the
// nanosecond), the 4A group that announces a minute ends on that minute's
// edge: within 0.1 s, wherever the edge falls among the groups and the
// encoder's blocks.
TEST_F(EncodeRds, ClockGroupEndsOnTheMinuteEdge) {
    const std::time_t edge = 1766016000;  // a whole minute (2025-12-18 00:00 UTC)
    // Where the edge falls in the output, in seconds from its first frame.
    for (const char* offset : {"0.7", "1.234567891", "1.5", "2.000005", "2.95"}) {
        SCOPED_TRACE(offset);
        const double edgeSeconds = std::stod(offset);
        // The start as a decimal the option takes: the edge minus the offset.
        const long long startNanoseconds =
            static_cast<long long>(edge) * 1000000000LL - std::llround(edgeSeconds * 1e9);
        char start[32];
        std::snprintf(start, sizeof start, "%lld.%09lld", startNanoseconds / 1000000000LL,
                      startNanoseconds % 1000000000LL);
        const TRdsDecoded d =
            EncodeAndDecode({"--rds-pi", "C201", "--rds-ct", "--on-air-at", start});
        const auto announced = std::find_if(d.Clocks.begin(), d.Clocks.end(),
                                            [&](const auto& c) { return UtcOf(c) == edge; });
        ASSERT_NE(announced, d.Clocks.end()) << "the minute that begins in the output";
        const double groupEnd = static_cast<double>(announced->Sample + kGroupFrames) / kMpxRate;
        std::printf("edge at %s s: the 4A group ends at %.4f s (%+.1f ms)\n", offset, groupEnd,
                    (groupEnd - edgeSeconds) * 1000.0);
        EXPECT_NEAR(groupEnd, edgeSeconds, 0.1);
        // The minute before, sent at the start, is the only other clock.
        for (const auto& clock : d.Clocks)
            EXPECT_TRUE(UtcOf(clock) == edge || UtcOf(clock) == edge - 60);
    }
}

TEST_F(EncodeRds, WithoutClockOptionNoClockIsSent) {
    const TRdsDecoded d = EncodeAndDecode({"--rds-pi", "1234", "--rds-ps", "NOCLOCK"});
    ExpectCleanReception(d);
    EXPECT_TRUE(d.Clocks.empty());
    EXPECT_FALSE(d.Tp);
    EXPECT_FALSE(d.Ta);
    EXPECT_EQ(d.Pty, uint8_t{0});
}

struct TextCase {
    std::string Ps, Rt;              // as typed, UTF-8
    std::string WantedPs, WantedRt;  // table bytes
};

// Typed UTF-8 becomes the RDS table's bytes; a character the table lacks is a space.
TEST_F(EncodeRds, TypedTextIsSentInTheRdsCharacterTable) {
    const std::vector<TextCase> cases = {
        {"Café Ü", "Größe: 5 € or $6, ½ off", Bytes({'C', 'a', 'f', 0x82, ' ', 0xD9, ' ', ' '}),
         Bytes({'G', 'r', 0x97, 0x8D, 'e', ':', ' ',  '5', ' ', 0xA9, ' ', 'o',
                'r', ' ', 0xAB, '6',  ',', ' ', 0xBD, ' ', 'o', 'f',  'f'})},
        {"日本FM", "♫ Tokyo ♫ 東京", "  FM    ", "  Tokyo"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.Ps + " / " + c.Rt);
        const TRdsDecoded d =
            EncodeAndDecode({"--rds-pi", "D3A0", "--rds-ps", c.Ps, "--rds-rt", c.Rt});
        ExpectCleanReception(d);
        EXPECT_EQ(d.PsText(), c.WantedPs);
        EXPECT_EQ(d.Rt, c.WantedRt);
    }
}

// The file's first line, read once before encoding, without a byte-order mark or CR.
TEST_F(EncodeRds, RadioTextFileGivesItsFirstLine) {
    const std::string file = folder_.File("nowplaying.txt");
    WriteTextFile(file, "\xEF\xBB\xBFNow: Artist - Caf\xC3\xA9 Song\r\nLength 3:12\r\n");
    const TRdsDecoded d =
        EncodeAndDecode({"--rds-pi", "C201", "--rds-rt", "not this one", "--rds-rt-file", file});
    ExpectCleanReception(d);
    EXPECT_EQ(d.Rt, "Now: Artist - Caf\x82 Song");
}

// Without a PI there is no RDS, and a RadioText file that is not there is
// nothing to stop for.
TEST_F(EncodeRds, AMissingRadioTextFileWithoutRdsIsNoError) {
    TempFolder f;
    WritePcm16File(f.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kMpxRate, 2,
                   std::vector<int16_t>(200, 0));
    const ToolResult r =
        RunEncoder({f.File("in.wav"), f.File("out.wav"), "--rds-rt-file", f.File("gone.txt")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err.find("RadioText"), std::string::npos) << r.Err;
    EXPECT_TRUE(std::filesystem::exists(f.File("out.wav")));
}

struct BadRdsCase {
    std::string Name;
    std::function<std::vector<std::string>(TempFolder&)> Options;
    std::string Message;  // part of the one line
};

// Each bad value ends with one line naming the problem and exit status 2,
// before anything is written.
TEST_F(EncodeRds, BadValuesGiveOneLineAndStatusTwo) {
    auto options = [](std::vector<std::string> o) { return [o](TempFolder&) { return o; }; };
    const std::vector<BadRdsCase> cases = {
        {"PI of five digits", options({"--rds-pi", "12345"}), "--rds-pi: '12345' is no PI code"},
        {"PI not hex", options({"--rds-pi", "xyz"}), "--rds-pi: 'xyz' is no PI code"},
        {"PI empty", options({"--rds-pi="}), "--rds-pi: '' is no PI code"},
        {"PTY above 31", options({"--rds-pi", "C201", "--rds-pty", "32"}),
         "--rds-pty: '32' is no programme type"},
        {"PTY not whole", options({"--rds-pi", "C201", "--rds-pty=1.5"}),
         "--rds-pty: '1.5' is no programme type"},
        {"level above 10", options({"--rds-pi", "C201", "--rds-level", "10.1"}),
         "--rds-level: '10.1'"},
        {"level negative", options({"--rds-pi", "C201", "--rds-level", "-1"}), "--rds-level: '-1'"},
        {"value missing", options({"--rds-pi"}), "--rds-pi needs a value"},
        // A text longer than RDS carries is refused, never cut without a word;
        // characters count as typed, not as UTF-8 bytes.
        {"PS of nine characters", options({"--rds-pi", "C201", "--rds-ps", "QUORVEL 1"}),
         "--rds-ps: \"QUORVEL 1\" has 9 characters; a programme service name (PS) has at most 8"},
        {"RT of 65 characters",
         options({"--rds-pi", "C201", "--rds-rt", std::string(64, 'x') + "\xC3\xA9"}),
         "has 65 characters; a RadioText has at most 64"},
        {"RT file line of 65 characters",
         [](TempFolder& f) {
             WriteTextFile(f.File("long.txt"), std::string(65, 'y') + "\n");
             return std::vector<std::string>{"--rds-pi", "C201", "--rds-rt-file",
                                             f.File("long.txt")};
         },
         "long.txt\": its first line has 65 characters; a RadioText has at most 64"},
        {"flag with a value", options({"--rds-pi", "C201", "--rds-ct=yes"}),
         "--rds-ct takes no value"},
        {"on-air time with ten decimals",
         options({"--rds-pi", "C201", "--rds-ct", "--on-air-at", "1766016000.0123456789"}),
         "--on-air-at takes the seconds since 1970-01-01 UTC"},
        {"on-air time negative", options({"--on-air-at=-5"}), "--on-air-at takes the seconds"},
        {"MPX threshold above 3 dBr", options({"--mpx-power-threshold", "3.5"}),
         "--mpx-power-threshold: '3.5'"},
        {"RT file missing",
         [](TempFolder& f) {
             return std::vector<std::string>{"--rds-pi", "C201", "--rds-rt-file",
                                             f.File("gone.txt")};
         },
         "--rds-rt-file: the RadioText file \""},
        {"RT file is a folder",
         [](TempFolder& f) {
             std::filesystem::create_directory(f.File("texts"));
             return std::vector<std::string>{"--rds-pi", "C201", "--rds-rt-file", f.File("texts")};
         },
         "is not a plain file"},
    };
    for (const BadRdsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder f;
        WritePcm16File(f.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kMpxRate, 2,
                       std::vector<int16_t>(200, 0));
        std::vector<std::string> args{f.File("in.wav"), f.File("out.wav")};
        const std::vector<std::string> options = c.Options(f);
        args.insert(args.end(), options.begin(), options.end());
        const std::vector<std::string> before = f.Entries();
        const ToolResult r = RunEncoder(args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(CountLines(r.Err), 1u) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(f.Entries(), before) << "no output and no temporary file";
    }
}

TEST_F(EncodeRds, HelpNamesTheNewOptions) {
    const ToolResult r = RunEncoder({"--help"});
    EXPECT_EQ(r.ExitCode, 0);
    for (const char* option :
         {"--precise-carriers", "--protection-filter", "--peak-control", "--mpx-power-limit",
          "--mpx-power-threshold DBR", "--on-air-at", "--rds-pi HEX", "--rds-ps", "--rds-rt ", "--rds-rt-file",
          "--rds-pty", "--rds-tp", "--rds-ta", "--rds-ct", "--rds-level", "read once"}) {
        EXPECT_NE(r.Out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace quorvel::test

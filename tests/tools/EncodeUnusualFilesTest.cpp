// quorvel-encode on files that are not what they should be: an output that is
// the input, rates far below audio, output names at the length limit, a data
// chunk cut short, samples that are no numbers. Each either ends with one line
// and nothing touched, or is encoded as before with one word of warning.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "tests/tools/ReferenceEncoder.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 192000;
constexpr int kWavPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

size_t CountLines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectSameBits(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0);
}

// A refusal: one line naming the reason, a failure status, the folder as it was.
void ExpectRefused(const ToolResult& r, const std::string& reason) {
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(CountLines(r.Err), 1u) << r.Err;
    EXPECT_NE(r.Err.find(reason), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
}

struct SameFileCase {
    std::string Name;
    // The output argument for an input at folder/in.wav.
    std::function<std::string(const TempFolder&)> Output;
};

// Writing the output would replace the very file being read: through the same
// name, another spelling of the path, a symbolic link or a hard link.
TEST(EncodeUnusualFiles, AnOutputThatIsTheInputIsRefused) {
    const std::vector<SameFileCase> cases = {
        {"same name", [](const TempFolder& f) { return f.File("in.wav"); }},
        {"another spelling", [](const TempFolder& f) { return f.Path() + "/./sub/../in.wav"; }},
        {"symbolic link",
         [](const TempFolder& f) {
             fs::create_symlink(f.File("in.wav"), f.File("link.wav"));
             return f.File("link.wav");
         }},
        {"hard link",
         [](const TempFolder& f) {
             fs::create_hard_link(f.File("in.wav"), f.File("hard.wav"));
             return f.File("hard.wav");
         }},
    };
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder f;
        fs::create_directory(f.File("sub"));
        WritePcm16File(f.File("in.wav"), kWavPcm16, kRate, 2, StereoNoise(500, 4));
        const std::string output = c.Output(f);
        const std::string before = ReadBytes(f.File("in.wav"));
        const std::vector<std::string> entries = f.Entries();

        ExpectRefused(RunEncoder({f.File("in.wav"), output}), "is the input file");
        EXPECT_EQ(ReadBytes(f.File("in.wav")), before) << "the input is untouched";
        EXPECT_EQ(f.Entries(), entries) << "nothing created";
    }
}

// A header whose rate reads as a few hertz would make every input frame
// thousands of output frames; it is refused before anything is created.
TEST(EncodeUnusualFiles, RatesBelowAudioAreRefused) {
    for (double rate : {1.0, 0.5, 999.0}) {
        SCOPED_TRACE(rate);
        TempFolder f;
        WriteAiffAtRate(f.File("in.aiff"), rate, StereoNoise(2, 6));
        ExpectRefused(RunEncoder({f.File("in.aiff"), f.File("out.wav")}),
                      "rates below 1000 Hz are no audio to encode");
        EXPECT_EQ(f.Entries(), std::vector<std::string>{"in.aiff"});
    }
    TempFolder f;
    WriteAiffAtRate(f.File("in.aiff"), 1000.0, StereoNoise(50, 6));
    const ToolResult lowest = RunEncoder({f.File("in.aiff"), f.File("out.wav")});
    EXPECT_EQ(lowest.ExitCode, 0) << lowest.Err;
    EXPECT_EQ(ReadFloatFile(f.File("out.wav")).Frames(), 50u * 192);
}

// The file is read in pieces that make the same number of output frames at
// any rate, so the lowest rate needs no more memory than a common one.
TEST(EncodeUnusualFiles, MemoryDoesNotGrowAtTheLowestRate) {
    TempFolder f;
    const double seconds = 20;
    auto peakFor = [&](int rate) {
        const std::string in = f.File("in" + std::to_string(rate) + ".wav");
        const size_t frames = static_cast<size_t>(seconds * rate);
        WritePcm16File(in, kWavPcm16, rate, 2, StereoTone(frames, rate, 300, 0.5, 200, 0.5));
        const ToolResult r = RunEncoder({in, f.File("out.raw"), "--raw"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return r.PeakMemoryKiB;
    };
    const long common = peakFor(48000);
    const long lowest = peakFor(1000);
    std::printf("peak memory: %ld KiB at 48000 Hz, %ld KiB at 1000 Hz\n", common, lowest);
    EXPECT_LT(lowest, common + 16 * 1024) << "KiB at 1000 Hz against 48000 Hz";
}

// Ctrl-C ends a run at the lowest rate as any other: the status of an
// interrupt, one line, and no hidden temporary file left behind.
TEST(EncodeUnusualFiles, AnInterruptAtTheLowestRateLeavesNothingBehind) {
    TempFolder f;
    const std::string in = f.File("long.wav");
    WritePcm16File(in, kWavPcm16, 1000, 2, StereoTone(600 * 1000, 1000, 300, 0.5, 200, 0.5));
    ToolProcess run(EncoderBinary(), {in, f.File("out.wav")});
    // Under way once its temporary file is there.
    for (int i = 0; i < 400 && f.Entries().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(f.Entries().size(), 2u) << "the run did not start";
    const auto interrupted = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const ToolResult r = run.Wait();
    std::printf("answered the interrupt after %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted)
                    .count());
    EXPECT_EQ(r.ExitCode, 130);
    EXPECT_EQ(r.Err, "quorvel-encode: interrupted\n");
    EXPECT_EQ(f.Entries(), std::vector<std::string>{"long.wav"});
}

// The temporary name adds to the output's name: for a name at the folder's
// limit it is shortened, not refused. A name beyond the limit is refused before
// the encoding, not after it.
TEST(EncodeUnusualFiles, OutputNamesUpToTheLimitAreWritten) {
    const size_t limit = static_cast<size_t>(::pathconf("/tmp", _PC_NAME_MAX));
    ASSERT_GE(limit, 255u);
    for (size_t length : {size_t{200}, limit - 12, limit - 11, limit - 1, limit}) {
        SCOPED_TRACE(length);
        TempFolder f;
        WritePcm16File(f.File("in.wav"), kWavPcm16, kRate, 2, StereoNoise(100, 8));
        // Multi-byte characters, so that a cut could fall inside one.
        std::string name = "a";
        while (name.size() + 2 <= length - 4) name += "\xc3\xa9";  // é
        name.append(length - 4 - name.size(), 'x');
        name += ".wav";
        ASSERT_EQ(name.size(), length);
        const ToolResult r = RunEncoder({f.File("in.wav"), f.File(name)});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> expected{"in.wav", name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.Entries(), expected);
    }
    TempFolder f;
    WritePcm16File(f.File("in.wav"), kWavPcm16, kRate, 2, StereoNoise(100, 8));
    ExpectRefused(RunEncoder({f.File("in.wav"), f.File(std::string(limit + 1, 'y'))}),
                  "File name too long");
    EXPECT_EQ(f.Entries(), std::vector<std::string>{"in.wav"});
}

struct DoubtfulCase {
    std::string Name;
    // Writes folder/in.* and gives its path and the 16-bit samples it really holds.
    std::function<std::pair<std::string, std::vector<int16_t>>(const TempFolder&)> Prepare;
    std::vector<std::string> Warnings;  // parts of the lines expected on stderr, in order
};

// Cuts `bytes` off the end of a file, leaving its header as it was.
void CutOff(const std::string& path, uintmax_t bytes) {
    fs::resize_file(path, fs::file_size(path) - bytes);
}

// The length of a WAV file's data chunk as a writer that streams leaves it.
void MarkLengthUnknown(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes = ReadBytes(path);
    file.seekp(static_cast<std::streamoff>(bytes.find("data") + 4));
    file.write("\xff\xff\xff\xff", 4);
}

// Files that can be encoded though something is wrong with them are encoded
// as before, and the user hears of each fault once.
TEST(EncodeUnusualFiles, DoubtfulContentIsEncodedWithOneWarningEach) {
    const std::vector<int16_t> whole = StereoNoise(1000, 12);
    const std::vector<int16_t> first900(whole.begin(), whole.begin() + 2 * 900);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<DoubtfulCase> cases = {
        {"wav data chunk cut short",
         [&](const TempFolder& f) {
             WritePcm16File(f.File("in.wav"), kWavPcm16, kRate, 2, whole);
             CutOff(f.File("in.wav"), 400);
             return std::pair{f.File("in.wav"), first900};
         },
         {"is cut short"}},
        {"aiff sound chunk cut short",
         [&](const TempFolder& f) {
             WritePcm16File(f.File("in.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kRate, 2, whole);
             CutOff(f.File("in.aiff"), 400);
             return std::pair{f.File("in.aiff"), first900};
         },
         {"is cut short"}},
        {"length left unknown by a streaming writer",
         [&](const TempFolder& f) {
             WritePcm16File(f.File("in.wav"), kWavPcm16, kRate, 2, whole);
             MarkLengthUnknown(f.File("in.wav"));
             return std::pair{f.File("in.wav"), whole};
         },
         {}},
        {"NaN and infinity",
         [&](const TempFolder& f) {
             WriteFloatWav(f.File("in.wav"), kRate, 2, {0.25f, nan, inf, -inf, nan, 0.5f});
             return std::pair{f.File("in.wav"), std::vector<int16_t>{8192, 0, 32767, -32768, 0,
                                                                     16384}};
         },
         {"holds samples that are NaN or infinite (4)"}},
        {"cut short and NaN",
         [&](const TempFolder& f) {
             WriteFloatWav(f.File("in.wav"), kRate, 2, {nan, 0.5f, 0.25f, 0.25f});
             CutOff(f.File("in.wav"), 8);
             return std::pair{f.File("in.wav"), std::vector<int16_t>{0, 16384}};
         },
         {"is cut short", "holds samples that are NaN or infinite (1)"}},
    };
    for (const DoubtfulCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder f;
        const auto [in, holds] = c.Prepare(f);
        const ToolResult r = RunEncoder({in, f.File("out.wav")});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(CountLines(r.Err), c.Warnings.size()) << r.Err;
        size_t from = 0;
        for (const std::string& warning : c.Warnings) {
            const size_t at = r.Err.find("quorvel-encode: warning: '" + in + "' " + warning, from);
            EXPECT_NE(at, std::string::npos) << r.Err;
            from = at == std::string::npos ? from : at + 1;
        }
        EXPECT_EQ(CountLines(r.Out), 1u) << "the summary as always";
        ExpectSameBits(ReadFloatFile(f.File("out.wav")).Samples, EncodeDirectly(holds, {}));
    }
}

}  // namespace
}  // namespace quorvel::test

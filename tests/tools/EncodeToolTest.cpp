// The quorvel-encode program as a user runs it, on real files in a temporary
// folder. Outputs are compared bit for bit with the block encoder run directly.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>

#include "tests/tools/ReferenceEncoder.h"
#include "tests/tools/TestAudioFiles.h"
#include "tests/tools/ToolRunner.h"

namespace quorvel::test {
namespace {

// Feeds generated audio to the encoder program and judges it by exit status, the two text streams
// and the files left in the folder. In the success tests 16-bit or float samples are written to a
// file, the program runs on it, and the frames read back are held against EncodeDirectly on the
// 16-bit values the encoder should have received. Resampled input has no such exact twin, so that
// test compares with a computed sine plus the pilot. The failure tests call the program without
// the fixture's success checks and compare the folder listing before and after.
constexpr int kRate = 192000;
constexpr int kWavPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Counts newline characters, so a last line without its newline is not counted. The result is
// unsigned, which is why the checks compare it with 1u.
size_t CountLines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// Bit-exact comparison of two float sequences, reporting the first difference.
void ExpectSameBits(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The sizes must agree first because the loop indexes both vectors by the length of one. A
    // failed ASSERT or FAIL leaves only this function, so the calling test goes on to its next
    // case.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs
        // with the same bits count as equal.
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
            // The values are interleaved left and right, so value 7 belongs to frame 3.
            FAIL() << "first difference at value " << i << " (frame " << i / 2 << "): " << actual[i]
                   << " instead of " << expected[i];
        }
    }
}

// GoogleTest builds a new fixture for each test, so tests share no folder. Within one test the
// folder stays, and a loop that reuses a file name writes over the previous case's files.
class EncodeTool : public testing::Test {
  protected:
    TempFolder folder_;

    // Runs the tool and expects success: no messages, one summary line.
    void Encode(const std::vector<std::string>& args) {
        const ToolResult r = RunEncoder(args);
        // Fatal assertions need a function returning void, which is why this check sits here and
        // EncodeSamples, which returns the samples, uses EXPECT. On failure it prints the
        // program's own message.
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "") << "nothing on stderr when it is not a terminal";
        EXPECT_EQ(CountLines(r.Out), 1u) << r.Out;
    }

    // Encodes a 16-bit 192 kHz stereo file and returns the output's frames.
    std::vector<float> EncodeSamples(const std::vector<int16_t>& stereo,
                                     const std::vector<std::string>& options = {}) {
        // The names are fixed, so a second call in one test also checks that an existing output is
        // replaced.
        const std::string in = folder_.File("in.wav"), out = folder_.File("out.wav");
        WritePcm16File(in, kWavPcm16, kRate, 2, stereo);
        std::vector<std::string> args{in, out};
        args.insert(args.end(), options.begin(), options.end());
        Encode(args);
        const FloatAudio audio = ReadFloatFile(out);
        EXPECT_EQ(audio.Rate, kRate);
        EXPECT_EQ(audio.Channels, 2);
        return audio.Samples;
    }
};

// Pairs command line options with the settings that should produce the same samples. In the
// expected values the fields are pre-emphasis on, its time constant, clipper on, cutoff on, and
// the 38 kHz level in tenths of a percent, so "--level38k 86" stands against 860.
struct SettingsCase {
    std::vector<std::string> Options;
    ChainSettings Expected;
};

// A 16-bit 192 kHz file goes into the encoder untouched, and each option
// reaches the chain: the output is exactly what the block encoder makes.
TEST_F(EncodeTool, Pcm16At192kIsEncodedAsTheBlockEncoderDoes) {
    // 24000 frames make two and a half blocks of 9600, so each case covers whole blocks as well as
    // a partial last one.
    const std::vector<int16_t> input = StereoNoise(24000, 7);
    // The first case gives no options and default settings, which ties the program's defaults to
    // those of ChainSettings. The levels 0 and 200 are the ends of the range; 200.1 is refused in
    // the bad input test.
    const std::vector<SettingsCase> cases = {
        {{}, {}},
        {{"--no-preemphasis", "--no-clipper", "--no-cutoff"}, {false, psFifty, false, false, 1000}},
        {{"--75us", "--level38k", "86"}, {true, psSeventyFive, true, true, 860}},
        {{"--no-clipper", "--level38k", "0"}, {true, psFifty, false, true, 0}},
        {{"--no-cutoff", "--level38k", "200"}, {true, psFifty, true, false, 2000}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options));
        ExpectSameBits(EncodeSamples(input, c.Options), EncodeDirectly(input, c.Expected));
    }
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in.wav", "out.wav"}))
        << "no temporary file left; a second run replaces the output";
}

// The output is cut to the input's length whatever its relation to the 9600-frame blocks.
TEST_F(EncodeTool, LastPartialBlockIsCutToTheInputsLength) {
    // The lengths are a single frame, one below, exactly and one above a block, and 19323, which
    // is two blocks and 123 frames. ExpectSameBits checks the size first, so padding left in the
    // output would fail.
    for (size_t frames : {size_t{1}, size_t{9599}, size_t{9600}, size_t{9601}, size_t{19323}}) {
        SCOPED_TRACE(frames);
        const std::vector<int16_t> input = StereoNoise(frames, 11);
        ExpectSameBits(EncodeSamples(input), EncodeDirectly(input, {}));
    }
}

TEST_F(EncodeTool, RawOutputIsHeaderlessAndAligned) {
    const std::vector<int16_t> input = StereoNoise(12345, 3);
    const std::string in = folder_.File("in.wav"), out = folder_.File("out.raw");
    WritePcm16File(in, kWavPcm16, kRate, 2, input);
    Encode({in, out, "--raw"});
    // A frame is two 4-byte floats, so 12345 frames take 98760 bytes, and a header of even one
    // byte would show.
    EXPECT_EQ(std::filesystem::file_size(out), 12345u * 8) << "8 bytes a frame, nothing else";
    ExpectSameBits(ReadRawStereo(out), EncodeDirectly(input, {}));
}

// Any container and sample format that holds the same 16-bit values gives the same output.
TEST_F(EncodeTool, EverySampleFormatReachesTheEncoderAlike) {
    const std::vector<int16_t> input = StereoNoise(10000, 5);
    // One reference serves all formats, since widening 16-bit values to 24 or 32 bits or to
    // floating point and back has to lose nothing.
    const std::vector<float> expected = EncodeDirectly(input, {});
    const std::vector<std::pair<std::string, int>> formats = {
        {"in24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"in32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"in16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"in16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    };
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        // The output keeps the input's whole name, extension included, so in24.wav and in24.flac
        // do not share an output file.
        const std::string in = folder_.File(name), out = folder_.File(name + ".mpx.wav");
        WritePcm16File(in, format, kRate, 2, input);
        Encode({in, out});
        ExpectSameBits(ReadFloatFile(out).Samples, expected);
    }
}

// Float input is rounded to the nearest 16-bit sample and clamped to its range.
TEST_F(EncodeTool, FloatInputIsRoundedAndClamped) {
    // One 16-bit step as a float. Scaled by 32768, 1.0 becomes 32768, one too many, and is clamped
    // to 32767, whereas -1.0 fits exactly as -32768. The value at -100.6 steps must become -101;
    // cutting off the fraction would give -100.
    const float step = 1.0f / 32768.0f;
    const std::vector<float> input = {1.5f,          -1.5f,          1.0f,  -1.0f,
                                      100.4f * step, -100.6f * step, 0.25f, -0.25f};
    const std::vector<int16_t> asPcm16 = {32767, -32768, 32767, -32768, 100, -101, 8192, -8192};
    const std::string in = folder_.File("in.wav"), out = folder_.File("out.wav");
    WriteFloatWav(in, kRate, 2, input);
    Encode({in, out});
    ExpectSameBits(ReadFloatFile(out).Samples, EncodeDirectly(asPcm16, {}));
}

TEST_F(EncodeTool, MonoGoesToBothChannels) {
    const std::vector<int16_t> stereo = StereoNoise(15000, 9);
    // Stereo holds two values a frame, so mono is half its size. The left channel becomes the mono
    // file, and the reference input carries each of its samples twice.
    std::vector<int16_t> mono(stereo.size() / 2), doubled(stereo.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        mono[i] = stereo[2 * i];
        doubled[2 * i] = doubled[2 * i + 1] = mono[i];
    }
    const std::string in = folder_.File("mono.flac"), out = folder_.File("out.wav");
    WritePcm16File(in, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 1, mono);
    Encode({in, out});
    ExpectSameBits(ReadFloatFile(out).Samples, EncodeDirectly(doubled, {}));
}

// Other rates are converted to 192 kHz: same length in time, the same tone in
// the same place. With every stage off the composite is 0.86 x plus the pilot,
// and the pilot alone is what silence encodes to.
TEST_F(EncodeTool, OtherRatesAreResampledInTimeAndLevel) {
    // Both channels get the same tone, so their difference is zero and nothing appears around 38
    // kHz; this is what lets the composite be written as a plain sine plus the pilot.
    const double hz = 1000.0, amplitude = 0.5;
    const std::vector<std::string> allOff = {"--no-preemphasis", "--no-clipper", "--no-cutoff"};
    for (int rate : {8000, 22050, 44100, 48000, 96000, 176400}) {
        SCOPED_TRACE(rate);
        // 0.3 seconds plus 7 frames, so that at some rates the converted length is not a whole
        // number of frames.
        const size_t frames = static_cast<size_t>(rate) * 3 / 10 + 7;
        const std::string in = folder_.File("in.wav"), out = folder_.File("out.wav");
        WritePcm16File(in, kWavPcm16, rate, 2,
                       StereoTone(frames, rate, hz, amplitude, hz, amplitude));
        std::vector<std::string> args{in, out};
        args.insert(args.end(), allOff.begin(), allOff.end());
        Encode(args);
        const std::vector<float> mpx = Channel(ReadFloatFile(out).Samples, 0);
        // Adding half the divisor rounds to the nearest frame. At 22050 Hz, 6622 frames correspond
        // to 57660.95 at 192 kHz, so 57661 are expected where plain division would give 57660.
        const size_t expectedFrames = (frames * kRate + rate / 2) / rate;
        ASSERT_EQ(mpx.size(), expectedFrames);

        // The settings here must mirror allOff and the length must match the output, because the
        // pilot is subtracted frame by frame from the same starting phase.
        const std::vector<float> pilot =
            Channel(EncodeDirectly(std::vector<int16_t>(2 * expectedFrames, 0),
                                   {false, psFifty, false, false, 1000}),
                    0);
        // Away from the edges, where the converter's filter sees the abrupt start and end.
        const size_t margin = kRate / 25;
        double worst = 0.0;
        // The margin is 7680 frames, 40 ms, at each end. Writing n + margin < size rather than
        // subtracting keeps the unsigned arithmetic from wrapping if the output were shorter than
        // the margin.
        for (size_t n = margin; n + margin < mpx.size(); ++n) {
            const double ideal = 0.86 * amplitude * 32767.0 / 32768.0 *
                                 std::sin(2.0 * std::numbers::pi * hz * n / kRate);
            // Only the largest deviation is kept, so a bad rate gives one failure instead of
            // thousands. The limit of 2e-4 is about a seventieth of what a shift by one frame
            // would cause.
            worst = std::max(worst, std::abs(mpx[n] - pilot[n] - ideal));
        }
        // One frame of misalignment would show as 0.86 * 0.5 * 2 pi 1000 / 192000 = 0.014.
        EXPECT_LT(worst, 2e-4);
    }
}

TEST_F(EncodeTool, SummaryReportsDurationAndPeaks) {
    // 19200 frames at 192 kHz last 0.1 s, which the summary shows as 0:00:00.100.
    std::vector<int16_t> input(2 * 19200, 0);
    // Even indexes are left and odd ones right. Against a full scale of 32768 the two samples give
    // 100.0 % and 50.0 %, so swapped channels would be noticed.
    input[100] = -32768;  // left
    input[201] = 16384;   // right
    const std::string in = folder_.File("in.wav"), out = folder_.File("out.wav");
    WritePcm16File(in, kWavPcm16, kRate, 2, input);
    const ToolResult r = RunEncoder({in, out, "--no-clipper"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    // These settings have to match the --no-clipper run above, since the expected peak is taken
    // from them, over both channels together.
    const std::vector<float> expected = EncodeDirectly(input, {true, psFifty, false, true, 1000});
    float peak = 0.0f;
    for (float v : expected) peak = std::max(peak, std::abs(v));
    ASSERT_LT(peak, 1.0f) << "the output peak must not be hidden by the limit";
    char peakText[32];
    // Formatted to one decimal like the summary, so the comparison is by text and needs no
    // tolerance.
    std::snprintf(peakText, sizeof peakText, "output peak %.1f %%", peak * 100.0);
    EXPECT_NE(r.Out.find("0:00:00.100"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(peakText), std::string::npos) << r.Out << " wanted " << peakText;
    EXPECT_NE(r.Out.find("input peaks left 100.0 % right 50.0 %"), std::string::npos) << r.Out;
}

// Prepare creates whatever files its case needs in the folder it is handed and returns the command
// line that uses them.
struct BadCase {
    std::string Name;
    std::function<std::vector<std::string>(TempFolder&)> Prepare;  // returns the arguments
    std::string Message;                                           // part of the one line
};

// Each bad input ends with one clear line, a failure status and no output file.
TEST_F(EncodeTool, BadInputGivesOneLineAndNoOutput) {
    // Supplies a valid input, so that in the cases using it the option or the output path is the
    // only thing wrong. Those cases hold it by reference and run while it is still in scope.
    auto good = [](TempFolder& f) {
        WritePcm16File(f.File("good.wav"), kWavPcm16, kRate, 2, StereoNoise(100, 1));
        return f.File("good.wav");
    };
    const std::vector<BadCase> cases = {
        {"missing input",
         [](TempFolder& f) {
             return std::vector<std::string>{f.File("none.wav"), f.File("out.wav")};
         },
         "No such file"},
        {"folder as input",
         [](TempFolder& f) {
             std::filesystem::create_directory(f.File("sub"));
             return std::vector<std::string>{f.File("sub"), f.File("out.wav")};
         },
         "is a folder"},
        {"not audio",
         [](TempFolder& f) {
             WriteTextFile(f.File("notes.wav"), "these are not samples, just words\n");
             return std::vector<std::string>{f.File("notes.wav"), f.File("out.wav")};
         },
         "not an audio file"},
        {"empty file",
         [](TempFolder& f) {
             WriteTextFile(f.File("empty.wav"), "");
             return std::vector<std::string>{f.File("empty.wav"), f.File("out.wav")};
         },
         "is empty"},
        {"no frames",
         [](TempFolder& f) {
             WritePcm16File(f.File("silent.wav"), kWavPcm16, kRate, 2, {});
             return std::vector<std::string>{f.File("silent.wav"), f.File("out.wav")};
         },
         "holds no audio"},
        {"three channels",
         [](TempFolder& f) {
             // 300 values make 100 whole frames of three channels, so the channel count is the
             // only thing to object to.
             WritePcm16File(f.File("three.wav"), kWavPcm16, kRate, 3, std::vector<int16_t>(300, 5));
             return std::vector<std::string>{f.File("three.wav"), f.File("out.wav")};
         },
         "3 channels"},
        {"level out of range",
         [&](TempFolder& f) {
             return std::vector<std::string>{good(f), f.File("out.wav"), "--level38k", "200.1"};
         },
         "out of range"},
        {"level malformed",
         [&](TempFolder& f) {
             // Begins with a valid digit, so a parser that stops at the first bad character and
             // keeps the 8 would fail here.
             return std::vector<std::string>{good(f), f.File("out.wav"), "--level38k", "8x"};
         },
         "not a number"},
        {"unknown option",
         [&](TempFolder& f) {
             return std::vector<std::string>{good(f), f.File("out.wav"), "--fast"};
         },
         "unknown option"},
        {"no output named", [&](TempFolder& f) { return std::vector<std::string>{good(f)}; },
         "missing output"},
        {"output folder missing",
         [&](TempFolder& f) {
             return std::vector<std::string>{good(f), f.File("none/out.wav")};
         },
         "cannot write to folder"},
        {"output folder is a file",
         [&](TempFolder& f) {
             // good(f) is evaluated first, so good.wav already exists as a file when the path
             // treats it as a folder.
             return std::vector<std::string>{good(f), f.File("good.wav/out.wav")};
         },
         "cannot write to folder"},
        {"output is a folder",
         [&](TempFolder& f) {
             return std::vector<std::string>{good(f), f.Path()};
         },
         "is a folder"},
        {"output is a pipe",
         [&](TempFolder& f) {
             ::mkfifo(f.File("pipe").c_str(), 0600);
             // Opening a pipe for writing normally waits for a reader, and there is none here, so
             // a program that simply opened its output would hang instead of reporting.
             return std::vector<std::string>{good(f), f.File("pipe")};
         },
         "not a plain file"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // This folder is separate from the fixture's and new for each case, so files from one case
        // cannot alter the listing of the next.
        TempFolder f;
        const std::vector<std::string> args = c.Prepare(f);
        // The listing is taken after Prepare, which creates files itself, and before the run, so
        // any difference comes from the program.
        const std::vector<std::string> before = f.Entries();
        const ToolResult r = RunEncoder(args);
        EXPECT_NE(r.ExitCode, 0);
        EXPECT_EQ(CountLines(r.Err), 1u) << r.Err;
        EXPECT_EQ(r.Err.back(), '\n');
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(f.Entries(), before) << "no output and no temporary file left";
    }
}

TEST_F(EncodeTool, HelpIsPrintedOnRequest) {
    const ToolResult r = RunEncoder({"--help"});
    EXPECT_EQ(r.ExitCode, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this tests that
    // the help text starts with the usage line.
    EXPECT_EQ(r.Out.rfind("usage: quorvel-encode IN OUT", 0), 0u) << r.Out;
    EXPECT_EQ(r.Err, "");
}

// Root reads any file: then the encoder runs as an unprivileged user (setpriv,
// from util-linux), from a copy in the test's folder that such a user can reach.
TEST_F(EncodeTool, UnreadableInputIsReported) {
    const std::string in = folder_.File("locked.wav");
    // The file is written first and locked afterwards, as mode 0 also shuts out its owner.
    WritePcm16File(in, kWavPcm16, kRate, 2, StereoNoise(100, 1));
    ::chmod(in.c_str(), 0);
    ToolResult r;
    // Permission bits do not stop root, so without the switch of user the program would read the
    // file and the test would fail.
    if (::geteuid() == 0) {
        const std::string encoder = folder_.File("quorvel-encode");
        std::filesystem::copy_file(EncoderBinary(), encoder);
        ::chmod(folder_.Path().c_str(), 0777);
        // The folder is opened to everyone beforehand so that the new user can reach the input and
        // could create the output; the refusal then comes from the input's own mode. Clearing the
        // groups drops those inherited from root.
        r = RunTool("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         encoder, in, folder_.File("out.wav")});
        // The copy has to go before the final listing, which allows only locked.wav.
        std::filesystem::remove(encoder);
    } else {
        r = RunEncoder({in, folder_.File("out.wav")});
    }
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_EQ(CountLines(r.Err), 1u) << r.Err;
    EXPECT_NE(r.Err.find("Permission denied"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("locked.wav"), std::string::npos) << "the message names the input: " << r.Err;
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"locked.wav"});
}

}  // namespace
}  // namespace quorvel::test

// The encoder tool's parts one by one: sample conversion, streaming reads,
// the temporary output file, the progress text.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/support/UmaskCalls.h"
#include "tests/tools/TestAudioFiles.h"
#include "tools/encode/AudioSource.h"
#include "tools/encode/EncodeError.h"
#include "tools/encode/OutputFile.h"
#include "tools/encode/SampleConversion.h"
#include "tools/encode/TerminalProgress.h"

namespace quorvel {
namespace {

using test::TempFolder;

TEST(SampleConversion, RoundsToNearestAndClamps) {
    const double step = 1.0 / 32768.0;
    const std::vector<std::pair<double, int16_t>> cases = {
        {0.0, 0},
        {step, 1},
        {-step, -1},
        {100.4 * step, 100},
        {100.6 * step, 101},
        {-100.6 * step, -101},
        {0.5 * step, 0},  // ties go to the even neighbour
        {1.5 * step, 2},
        {-2.5 * step, -2},
        {-1.0, -32768},
        {32767 * step, 32767},
        {1.0, 32767},  // +full scale has no 16-bit sample of its own
        {1.5, 32767},
        {-1.5, -32768},
        {1e300, 32767},
        {-std::numeric_limits<double>::infinity(), -32768},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [x, expected] : cases) EXPECT_EQ(ToPcm16(x), expected) << x;
}

// Every 16-bit value survives the trip through the double-valued reader.
TEST(SampleConversion, SixteenBitValuesComeBackExactly) {
    for (int v = -32768; v <= 32767; ++v) {
        ASSERT_EQ(ToPcm16(v / 32768.0), v);
    }
}

std::vector<int16_t> ReadAll(AudioSource& source, size_t chunk) {
    std::vector<int16_t> all, part(2 * chunk);
    while (size_t got = source.Read(part.data(), chunk)) {
        all.insert(all.end(), part.begin(), part.begin() + 2 * got);
    }
    return all;
}

// The result must not depend on how the encoder happens to ask for frames,
// whether or not the file goes through the resampler.
TEST(AudioSource, ChunkSizeDoesNotChangeTheStream) {
    TempFolder folder;
    for (int rate : {192000, 44100}) {
        SCOPED_TRACE(rate);
        const std::string path = folder.File("in" + std::to_string(rate) + ".wav");
        const size_t frames = 30011;
        test::WritePcm16File(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2,
                             test::StereoTone(frames, rate, 1000, 0.5, 3000, 0.25));
        AudioSource whole(path), bits(path);
        EXPECT_EQ(whole.SampleRate(), rate);
        const std::vector<int16_t> a = ReadAll(whole, 100000);
        const std::vector<int16_t> b = ReadAll(bits, 7);
        const size_t expectedFrames = (frames * 192000 + rate / 2) / rate;
        EXPECT_EQ(a.size(), 2 * expectedFrames);
        EXPECT_EQ(a, b);
        EXPECT_EQ(whole.AnnouncedFrames(), static_cast<int64_t>(expectedFrames));
    }
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
    TempFolder folder;
    const std::string target = folder.File("out.wav");
    {
        OutputFile abandoned(target);
        ASSERT_GE(abandoned.Descriptor(), 0);
        EXPECT_EQ(folder.Entries().size(), 1u);  // the temporary file, nothing else
    }
    EXPECT_TRUE(folder.Entries().empty());

    const mode_t mask = ::umask(022);
    const int umaskCalls = test::UmaskCalls();
    {
        OutputFile kept(target);
        ASSERT_EQ(::write(kept.Descriptor(), "x", 1), 1);
        kept.Commit();
    }
    EXPECT_EQ(test::UmaskCalls(), umaskCalls) << "the process's mask is no file's business";
    ::umask(mask);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.wav"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the mode a new file gets, not mkstemp's 0600";
    EXPECT_EQ(st.st_size, 1);
}

TEST(OutputFile, RefusesFoldersItCannotWriteTo) {
    TempFolder folder;
    test::WriteTextFile(folder.File("plain"), "x");
    for (const std::string& bad : {folder.File("missing/out.wav"), folder.File("plain/out.wav"),
                                   folder.Path(), folder.File("sub/")}) {
        EXPECT_THROW(OutputFile{bad}, EncodeError) << bad;
    }
}

TEST(TerminalProgress, ShowsShareAndTimes) {
    EXPECT_EQ(FormatDuration(0), "0:00:00.000");
    EXPECT_EQ(FormatDuration(192000LL * 3723 + 96000), "1:02:03.500");
    EXPECT_EQ(FormatDuration(96), "0:00:00.001");  // half a millisecond rounds up
    const std::string half = TerminalProgress::Render(192000 * 30, 192000 * 60);
    EXPECT_EQ(half, "[" + std::string(20, '#') + std::string(20, '.') +
                        "]  50.0%  0:00:30.000 / 0:01:00.000");
    EXPECT_EQ(TerminalProgress::Render(-5, 100).substr(0, 2), "[.");
    EXPECT_NE(TerminalProgress::Render(500, 100).find("100.0%"), std::string::npos);
}

}  // namespace
}  // namespace quorvel

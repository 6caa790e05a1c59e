// "output.raw": what is written, when the file begins anew, and what a file
// error does to the stream.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/engine/EngineTestFiles.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

constexpr uintmax_t kBufferBytes = 76800;  // one output buffer at the default position
const std::filesystem::path kCapture = "output.raw";

class RawCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A constant input makes encoded buffers easy to tell from silence.
        rig.Sim.SetSignal(WAVE_MAPPER, [](int16_t* frames, uint32_t count, uint64_t) {
            for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = 8192;
        });
        rig.Sim.SetSink(WAVE_MAPPER, [this](const float* frames, uint32_t count, double) {
            const char* bytes = reinterpret_cast<const char*>(frames);
            played.insert(played.end(), bytes, bytes + 8 * count);
        });
    }
    uintmax_t CaptureSize() const { return std::filesystem::file_size(kCapture); }
    static bool AllZero(const std::vector<char>& bytes, size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    }

    TTempWorkingDirectory directory;
    std::vector<char> played;  // outlives the rig: the engine's last stop still plays
    TVirtualRig rig;
};

// The four primed buffers are not captured: the file holds exactly what was
// played from the fifth silent buffer on, in playback order.
TEST_F(RawCapture, OnBeforeStartHoldsWhatWasPlayedFromTheFifthSilentBuffer) {
    rig.Engine.WriteToFileCheckBoxClick(true);
    EXPECT_FALSE(std::filesystem::exists(kCapture));  // stopped: no file yet
    rig.Engine.PlayButtonClick();
    rig.Run(1.0, 0.007);
    rig.Engine.PlayButtonClick();
    const std::vector<char> file = ReadWholeFile(kCapture);
    ASSERT_GE(played.size(), 10 * kBufferBytes);
    ASSERT_EQ(file.size(), played.size() - 4 * kBufferBytes);
    EXPECT_TRUE(AllZero(file, 0, kBufferBytes));
    EXPECT_FALSE(AllZero(file, kBufferBytes, kBufferBytes));
    EXPECT_EQ(std::memcmp(file.data(), played.data() + 4 * kBufferBytes, file.size()), 0);
    EXPECT_FALSE(rig.Engine.CaptureOpen());  // the stop closed it
    EXPECT_TRUE(rig.Engine.CaptureEnabled());
}

TEST_F(RawCapture, GrowsByWholeBuffers) {
    rig.Engine.WriteToFileCheckBoxClick(true);
    rig.Engine.StartStream();
    for (int i = 0; i < 60; ++i) {
        rig.Run(0.013);
        if (std::filesystem::exists(kCapture)) {
            ASSERT_EQ(CaptureSize() % kBufferBytes, 0u) << i;
        }
    }
    EXPECT_GT(CaptureSize(), 0u);
}

TEST_F(RawCapture, UncheckingClosesAtOnceAndCheckingAgainBeginsANewFile) {
    rig.Engine.StartStream();
    rig.Run(0.5);
    rig.Engine.WriteToFileCheckBoxClick(true);  // while running: from the next buffer on
    rig.Run(1.0);
    const uintmax_t first = CaptureSize();
    EXPECT_GE(first, 15 * kBufferBytes);
    rig.Engine.WriteToFileCheckBoxClick(false);
    EXPECT_FALSE(rig.Engine.CaptureOpen());
    rig.Run(0.5);
    EXPECT_EQ(CaptureSize(), first);
    rig.Engine.WriteToFileCheckBoxClick(true);
    rig.Run(0.1);
    EXPECT_LE(CaptureSize(), 3 * kBufferBytes);
    EXPECT_FALSE(AllZero(ReadWholeFile(kCapture), 0, kBufferBytes));  // encoded signal
}

TEST_F(RawCapture, CheckingWhileStoppedCreatesNoFile) {
    rig.Engine.WriteToFileCheckBoxClick(true);
    rig.Run(0.5);
    EXPECT_FALSE(std::filesystem::exists(kCapture));
    rig.Engine.WriteToFileCheckBoxClick(false);
    EXPECT_TRUE(rig.Host.Messages().empty());
}

TEST_F(RawCapture, AnAutomaticRestartBeginsANewFile) {
    rig.Engine.WriteToFileCheckBoxClick(true);
    rig.Engine.PlayButtonClick();
    rig.Run(2.0);
    const uintmax_t before = CaptureSize();
    rig.Sim.FailCall(kOut, WAVE_MAPPER, TSimCall::Queue, 1, MMSYSERR_INVALHANDLE);
    while (rig.Engine.Rc.load() == 0) rig.Run(0.01);
    rig.Run(0.12);  // the first buffer queued after the restart begins the file anew
    EXPECT_LT(CaptureSize(), before);
    EXPECT_EQ(CaptureSize() % kBufferBytes, 0u);
    EXPECT_TRUE(AllZero(ReadWholeFile(kCapture), 0, kBufferBytes));  // the fifth silent one
}

// A file that cannot be written: reported once, capture switched off, the
// stream goes on.
struct TFileErrorCase {
    const char* Name;
    void (*Prepare)();
    std::string Message;
};

void PrintTo(const TFileErrorCase& c, std::ostream* out) {
    *out << c.Name;
}

class CaptureFileError : public RawCapture, public ::testing::WithParamInterface<TFileErrorCase> {};

TEST_P(CaptureFileError, IsReportedOnceAndTheStreamGoesOn) {
    GetParam().Prepare();
    rig.Engine.WriteToFileCheckBoxClick(true);
    rig.Engine.PlayButtonClick();
    rig.Run(1.0);
    EXPECT_EQ(rig.Host.Messages(), (std::vector<TShownMessage>{{GetParam().Message, "error"}}));
    EXPECT_FALSE(rig.Engine.CaptureEnabled());
    EXPECT_FALSE(rig.Engine.CaptureOpen());
    EXPECT_EQ(rig.Host.CaptureOffReports.load(), 1) << "the window's box must follow";
    EXPECT_EQ(rig.Engine.PlayButtonCaption(), "Stop");
    EXPECT_FALSE(rig.Engine.FStopping.load());
    EXPECT_GE(rig.Engine.TotalBuffersEncoded.load(), 15u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CaptureFileError,
    ::testing::Values(TFileErrorCase{"CannotCreate",
                                     [] { std::filesystem::create_directory(kCapture); },
                                     "Write to file error: " + std::to_string(EISDIR)},
                      TFileErrorCase{"CannotWrite",
                                     [] { std::filesystem::create_symlink("/dev/full", kCapture); },
                                     "Write to file error: " + std::to_string(ENOSPC)}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorvel::testing

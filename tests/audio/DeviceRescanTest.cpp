// A sound card plugged in while the program runs shows in the PortAudio
// layer's lists after a rescan, and only while none of its devices is open.
//
// ALSA learns of a card from the kernel or from its configuration; the test
// plugs one in through the latter: a configuration file of its own, read after
// the system's and the private server's, gains a device that plays into the
// server's extra sink.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/NotificationLog.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/WaveFormats.h"

namespace quorvel::test {
namespace {

constexpr const char* kPluggedName = "quorvel_plugged_out";
constexpr uint32_t kFrames = 1920;  // 10 ms per header

class DeviceRescanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-cards-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        Cards = Folder + "/cards.conf";
        std::ofstream(Cards) << "# no card plugged in yet\n";
        const char* path = std::getenv("ALSA_CONFIG_PATH");
        SavedConfigPath = path ? path : "";
        ASSERT_FALSE(SavedConfigPath.empty()) << "the sound server sets ALSA_CONFIG_PATH";
        ::setenv("ALSA_CONFIG_PATH", (SavedConfigPath + ":" + Cards).c_str(), 1);
        Sink = std::make_unique<TExtraSink>();
        ASSERT_TRUE(Sink->Loaded());
    }
    void TearDown() override {
        Sink.reset();
        if (!SavedConfigPath.empty())
            ::setenv("ALSA_CONFIG_PATH", SavedConfigPath.c_str(), 1);
        if (!Folder.empty())
            std::filesystem::remove_all(Folder);
    }

    // A new file in the old one's place, as a package or a udev rule writes it
    // (ALSA tells a changed file by its identity and time).
    void PlugIn() {
        const std::string fresh = Cards + ".new";
        std::ofstream(fresh) << "pcm." << kPluggedName << " { type pulse device \"quorvel_u\" }\n";
        ASSERT_EQ(std::rename(fresh.c_str(), Cards.c_str()), 0);
    }

    // Plays two headers on an output device of `waves`; whether both came back played.
    static bool PlaysOn(TPortAudioWaveSystem& waves, int id) {
        std::vector<char> memory(2 * kFrames * 8, 0);
        WAVEHDR headers[2]{};
        TNotificationLog log;
        std::unique_ptr<IWaveOut> out;
        if (waves.OutOpen(out, id, PlayFormat(), &TNotificationLog::OutProc, &log) != 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            headers[i].lpData = memory.data() + i * kFrames * 8;
            headers[i].dwBufferLength = kFrames * 8;
            out->PrepareHeader(&headers[i]);
            out->Write(&headers[i]);
        }
        const bool played = log.WaitForReturns(2);
        return out->Close() == MMSYSERR_NOERROR && played;
    }

    std::string Folder, Cards, SavedConfigPath;
    std::unique_ptr<TExtraSink> Sink;
};

TEST_F(DeviceRescanTest, ACardPluggedInAfterTheStartIsListedAndPlaysAfterARescan) {
    TPortAudioWaveSystem waves;
    ASSERT_EQ(waves.InitResult(), MMSYSERR_NOERROR) << waves.InitError();
    const auto before = waves.OutputList();
    ASSERT_EQ(DeviceId(before, kPluggedName), -2);
    PlugIn();
    EXPECT_EQ(DeviceId(waves.OutputList(), kPluggedName), -2) << "seen only when asked";

    waves.RescanDevices();
    ASSERT_EQ(waves.InitResult(), MMSYSERR_NOERROR) << waves.InitError();
    const auto after = waves.OutputList();
    const int plugged = DeviceId(after, kPluggedName);
    ASSERT_GE(plugged, 0) << "the new card is listed";
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_GE(DeviceId(after, "quorvel_a_out"), 0) << "the other devices stay";
    EXPECT_TRUE(PlaysOn(waves, plugged));
}

TEST_F(DeviceRescanTest, NoRescanWhileADeviceIsOpen) {
    TPortAudioWaveSystem waves;
    ASSERT_EQ(waves.InitResult(), MMSYSERR_NOERROR) << waves.InitError();
    const int playA = DeviceId(waves.OutputList(), "quorvel_a_out");
    ASSERT_GE(playA, 0);
    PlugIn();

    std::vector<char> memory(kFrames * 8, 0);
    WAVEHDR header{};
    header.lpData = memory.data();
    header.dwBufferLength = kFrames * 8;
    TNotificationLog log;
    std::unique_ptr<IWaveOut> out;
    ASSERT_EQ(waves.OutOpen(out, playA, PlayFormat(), &TNotificationLog::OutProc, &log), 0u);
    waves.RescanDevices();
    EXPECT_EQ(DeviceId(waves.OutputList(), kPluggedName), -2);
    // The open device runs on as if nothing had been asked.
    out->PrepareHeader(&header);
    ASSERT_EQ(out->Write(&header), 0u);
    EXPECT_TRUE(log.WaitForReturns(1));
    EXPECT_EQ(out->Close(), 0u);
    out.reset();

    waves.RescanDevices();
    EXPECT_GE(DeviceId(waves.OutputList(), kPluggedName), 0);
}

}  // namespace
}  // namespace quorvel::test

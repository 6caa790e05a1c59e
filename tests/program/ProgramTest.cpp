// The built program, started as a person starts it: a copy of `Quorvel` in a
// folder of its own with a settings file beside it, a real window on a test X
// display, real clicks, the private sound server's devices. A tone is played
// into device A, the Start button is clicked, and the composite that device B
// plays is recorded from its monitor and taken apart by the project's own
// stereo decoder. Closing the window must leave the choices in the file.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tests/program/XDesktop.h"
#include "tests/tools/MpxDecoder.h"

extern char** environ;

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 192000;
constexpr size_t kBlock = 1920;  // 10 ms: whole periods of the pilot and the tone

// Where the window's controls are, in its own pixels (the window's design).
struct TPoint {
    int X, Y;
};
constexpr TPoint kStartButton{112 + 37, 184 + 12};
constexpr TPoint kInputList{80 + 72, 8 + 10};
constexpr TPoint kOutputList{80 + 72, 32 + 10};

std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The [Settings] keys of a settings file, by name.
std::map<std::string, std::string> SettingsKeys(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(Slurp(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// A shell command in the background for as long as this object lives.
class TBackground {
  public:
    explicit TBackground(const std::string& command)
        : Pid(std::atoi(CommandOutput(command + " & echo $!").c_str())) {}
    ~TBackground() { Stop(); }
    void Stop() {
        if (Pid > 0)
            RunCommand("kill " + std::to_string(Pid) + " 2>/dev/null; sleep 0.1");
        Pid = -1;
    }

  private:
    int Pid;
};

// The program in a folder of its own, so that the settings file beside it is
// the test's; started on the test display, with its output kept in a log.
class TProgram {
  public:
    explicit TProgram(const std::string& settings) {
        Folder = fs::temp_directory_path() / ("quorvel-program-" + std::to_string(getpid()) + "-" +
                                              std::to_string(++Count));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        std::error_code linked;
        fs::create_hard_link(QUORVEL_PROGRAM, Folder / "Quorvel", linked);
        if (linked)
            fs::copy_file(QUORVEL_PROGRAM, Folder / "Quorvel");
        std::ofstream(Folder / "Quorvel.ini") << settings;
    }
    ~TProgram() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        fs::remove_all(Folder);
    }

    void Start() {
        const std::string display = "DISPLAY=" + TestDisplayName();
        std::vector<std::string> settings{display, "QT_QPA_PLATFORM=xcb"};
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).rfind("DISPLAY=", 0) != 0 &&
                std::string_view(*entry).rfind("QT_QPA_PLATFORM=", 0) != 0)
                environment.push_back(*entry);
        for (std::string& entry : settings) environment.push_back(entry.data());
        environment.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = (Folder / "program.log").string();
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const std::string program = (Folder / "Quorvel").string();
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&Pid, program.c_str(), &files, nullptr, arguments, environment.data()) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }

    // The exit status once the program ended within `seconds`; -1 if it did not.
    int WaitForExit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    bool Started() const { return Pid > 0; }
    fs::path SettingsFile() const { return Folder / "Quorvel.ini"; }
    std::string Log() const { return Slurp(Folder / "program.log"); }

  private:
    static inline int Count = 0;
    fs::path Folder;
    pid_t Pid = -1;
};

std::vector<float> LeftChannel(const fs::path& raw) {
    const std::string bytes = Slurp(raw);
    std::vector<float> left(bytes.size() / (2 * sizeof(float)));
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 2 * sizeof(float) * i, sizeof(float));
    return left;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        const std::string missing = TestDisplayMissing();
        if (!missing.empty()) {
            // The test script starts the display together with the sound server:
            // where the server was promised, so was the display.
            if (!TestDisplayName().empty() || SoundServerPromised())
                FAIL() << "the test display was promised: " << missing;
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(Desktop.Connected());
    }

    // Starts the program and waits for its window.
    Window Open(TProgram& program) {
        program.Start();
        EXPECT_TRUE(program.Started());
        const Window window = Desktop.WaitForWindow(QUORVEL_WINDOW_TITLE, 20);
        EXPECT_NE(window, 0u) << "no window \"" << QUORVEL_WINDOW_TITLE << "\"; the program said:\n"
                              << program.Log();
        return window;
    }

    // Closes the window as its close button does; the program must end by itself.
    void Close(TProgram& program, Window window) {
        Desktop.RequestClose(window);
        EXPECT_EQ(program.WaitForExit(20), 0) << "the program said:\n" << program.Log();
    }

    TXDesktop Desktop;
};

TEST_F(ProgramTest, StreamsTheServersDevicesAsTheSettingsFileNamesThemAndKeepsThem) {
    TProgram program(
        "[Settings]\nTop=40\nLeft=40\nInputDevice=quorvel_a_in\nOutputDevice=quorvel_b_out\n"
        "38kSignal=860\nPreEmphasis=0\nClipper=0\nCutOff=0\n");
    // 1 kHz at half scale on the left channel only.
    TBackground player(
        "sox -q -n -r 192000 -c 2 -b 16 -e signed -t raw - synth 120 sine 1000 sine 0 "
        "remix 1v0.5 2v0 2>/dev/null | pacat --device=quorvel_a --rate=192000 --channels=2 "
        "--format=s16le --raw --latency-msec=50 >/dev/null 2>&1");
    const Window window = Open(program);
    ASSERT_NE(window, 0u);

    const fs::path recording = fs::temp_directory_path() /
                               ("quorvel-program-" + std::to_string(getpid()) + ".raw");
    TBackground recorder("parec --device=quorvel_b.monitor --rate=192000 --channels=2 "
                         "--format=float32le --raw --latency-msec=20 > " +
                         recording.string() + " 2>/dev/null");
    Desktop.Click(window, kStartButton.X, kStartButton.Y);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    recorder.Stop();
    player.Stop();
    const std::vector<std::string> titles = Desktop.WindowTitles();
    Close(program, window);
    EXPECT_EQ(titles, std::vector<std::string>{QUORVEL_WINDOW_TITLE}) << "a message box came up";

    std::vector<float> composite = LeftChannel(recording);
    fs::remove(recording);
    // The encoded signal begins where the pilot appears; a little later the
    // drift control has settled.
    size_t start = 0;
    while (start + kBlock <= composite.size() &&
           MeasureTone(composite, start, kBlock, 19000).Amplitude < 0.04)
        start += kBlock;
    start += 10 * kBlock;
    ASSERT_GT(composite.size(), start + 200 * kBlock)
        << "less than 2 s of composite recorded; the program said:\n" << program.Log();

    // No automatic restart: a restart leaves silence of several buffers, so the
    // pilot must be there, at its level and phase-continuous, in every 10 ms.
    const double pilotPhase = MeasureTone(composite, start, kBlock, 19000).Phase;
    size_t end = start;
    for (; end + kBlock <= composite.size(); end += kBlock) {
        const TTone pilot = MeasureTone(composite, end, kBlock, 19000);
        if (pilot.Amplitude < 0.04 && end + 20 * kBlock > composite.size())
            break;  // the stream's end: the window was not closed yet, the recorder stopped
        ASSERT_NEAR(pilot.Amplitude, 0.08, 0.005) << "pilot level at frame " << end;
        ASSERT_NEAR(std::remainder(pilot.Phase - pilotPhase, 2 * M_PI), 0.0, 0.05)
            << "pilot phase jumps at frame " << end;
    }
    composite.assign(composite.begin() + static_cast<long>(start),
                     composite.begin() + static_cast<long>(end));

    const DecodedStereo decoded = DecodeMpx(composite, kRate);
    EXPECT_NEAR(decoded.Pilot.FrequencyHz, 19000.0, 0.05);
    EXPECT_GE(decoded.Pilot.Amplitude, 0.075);
    EXPECT_LE(decoded.Pilot.Amplitude, 0.085);
    // In 0.1 s pieces, clear of the decoder's filters at both ends: the drift
    // control drops or inserts single frames, which moves the tone's phase
    // (never the pilot's), so one long window would smear the tone.
    const size_t piece = 19200;
    double left = 0, right = 0;
    size_t pieces = 0;
    for (size_t at = 9600; at + piece + 9600 <= decoded.Left.size(); at += piece, ++pieces) {
        left += ToneAmplitude(decoded.Left, kRate, 1000, at, piece);
        right += ToneAmplitude(decoded.Right, kRate, 1000, at, piece);
    }
    ASSERT_GT(pieces, 0u);
    left /= static_cast<double>(pieces);
    right /= static_cast<double>(pieces);
    const double separation = 20 * std::log10(left / right);
    std::printf("pilot %.3f Hz at %.2f %%, separation %.1f dB over %.1f s\n",
                decoded.Pilot.FrequencyHz, 100 * decoded.Pilot.Amplitude, separation,
                static_cast<double>(composite.size()) / kRate);
    EXPECT_NEAR(left, 0.43 * 0.5, 0.02) << "the tone on the left";
    EXPECT_GE(separation, 55.0) << "separation, left into right";

    // Saved at close: the keys this file lacked are there now, beside the ones
    // it gave, which are kept.
    const auto keys = SettingsKeys(program.SettingsFile());
    EXPECT_EQ(keys.count("BufferSize"), 1u) << "the program did not save its settings";
    EXPECT_EQ(keys.count("OutputPeak"), 1u);
    EXPECT_EQ(keys.at("InputDevice"), "quorvel_a_in");
    EXPECT_EQ(keys.at("OutputDevice"), "quorvel_b_out");
    EXPECT_EQ(keys.at("38kSignal"), "860");
    EXPECT_EQ(keys.at("PreEmphasis"), "0");
}

TEST_F(ProgramTest, TheListsOfferTheServersDevicesAndNoSimulatedOne) {
    TPortAudioWaveSystem waves;
    const std::vector<std::string> inputs = waves.InputList();
    const std::vector<std::string> outputs = waves.OutputList();
    ASSERT_GE(DeviceId(inputs, "quorvel_a_in"), 0);
    ASSERT_GE(DeviceId(outputs, "quorvel_b_out"), 2);

    // Names that only the simulated devices bear: the lists fall back, the
    // input to the default device and the output to its last device.
    TProgram program("[Settings]\nTop=40\nLeft=40\nInputDevice=Simulated input\n"
                     "OutputDevice=Simulated output\n");
    const Window window = Open(program);
    ASSERT_NE(window, 0u);
    // The user opens the input list and picks its last entry with the keyboard.
    Desktop.Click(window, kInputList.X, kInputList.Y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Desktop.PressKey(XK_End);
    Desktop.PressKey(XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // And opens the output list and leaves it as it was.
    Desktop.Click(window, kOutputList.X, kOutputList.Y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Desktop.PressKey(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Close(program, window);

    // The picked input is saved; the output the user did not pick keeps the
    // name the file gave, though the list fell back (a card missing today may
    // be back tomorrow).
    const auto keys = SettingsKeys(program.SettingsFile());
    EXPECT_EQ(keys.at("InputDevice"), inputs.back());
    EXPECT_EQ(keys.at("OutputDevice"), "Simulated output");
}

}  // namespace
}  // namespace quorvel::test

#pragma once
// Streams of the private sound server's own clients around a test: a player
// that feeds a test signal into virtual device A, and a recorder of what
// device B plays (the composite), both as background processes.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/SoundServer.h"

namespace quorvel::test {

// Plays a 16-bit stereo signal at 192 kHz into device A for as long as it
// lives. `soxEffects`: how sox makes both channels from the two sines of
// `soxSynth`, e.g. "sine 1000 sine 400" with "remix 1v0.5 2v0.5". The server
// holds half a second of it: a player that ran dry on a busy machine would put
// a gap into the test signal that the program under test would be blamed for.
class TServerPlayer {
  public:
    TServerPlayer(const std::string& soxSynth, const std::string& soxEffects) {
        Pid = std::atoi(CommandOutput("sox -q -n -r 192000 -c 2 -b 16 -e signed -t raw - synth 120 " +
                                      soxSynth + " " + soxEffects +
                                      " 2>/dev/null | pacat --device=quorvel_a --rate=192000 "
                                      "--channels=2 --format=s16le --raw --latency-msec=500 "
                                      ">/dev/null 2>&1 & echo $!")
                            .c_str());
    }
    ~TServerPlayer() {
        if (Pid > 0)
            RunCommand("kill " + std::to_string(Pid) + " 2>/dev/null");
    }
    TServerPlayer(const TServerPlayer&) = delete;
    TServerPlayer& operator=(const TServerPlayer&) = delete;

  private:
    int Pid = -1;
};

// Records device B's monitor (the composite, float stereo) into a file.
// `latencyMs`: how much the recording client asks the server to hold for it;
// a client on a machine whose cores are all busy needs more.
//
// Timed (`timed`): a thread looks at the file's size every millisecond and
// keeps the earliest wall-clock moment that frame 0 can have been recorded at,
// the least of (moment looked - frames in the file / rate): WallClockStart().
// The server hands the recording over in pieces of up to `latencyMs`, and
// each piece reaches the file after its frames were recorded, so the moment
// lies after the true start by the quickest hand-over seen: never less than
// nothing, never more than the latency asked for.
class TCompositeRecorder {
  public:
    explicit TCompositeRecorder(int latencyMs = 20, bool timed = false)
        : Path(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/quorvel-composite-" + std::to_string(getpid()) + ".raw") {
        std::remove(Path.c_str());
        Pid = std::atoi(CommandOutput("parec --device=quorvel_b.monitor --rate=192000 --channels=2 "
                                      "--format=float32le --raw --latency-msec=" +
                                      std::to_string(latencyMs) + " > " +
                                      Path + " 2>/dev/null & echo $!")
                            .c_str());
        if (timed)
            Watch = std::thread([this] { WatchSize(); });
    }
    ~TCompositeRecorder() {
        Stop();
        std::remove(Path.c_str());
    }
    TCompositeRecorder(const TCompositeRecorder&) = delete;
    TCompositeRecorder& operator=(const TCompositeRecorder&) = delete;

    void Stop() {
        Watching.store(false);
        if (Watch.joinable())
            Watch.join();
        if (Pid > 0)
            RunCommand("kill " + std::to_string(Pid) + " 2>/dev/null; sleep 0.1");
        Pid = -1;
    }
    // The frames in the file now: where in the recording the sound that the
    // server hands over next will land.
    size_t FramesSoFar() const {
        std::error_code unknown;
        const auto bytes = std::filesystem::file_size(Path, unknown);
        return unknown ? 0 : static_cast<size_t>(bytes / (2 * sizeof(float)));
    }
    // Timed only, after Stop: seconds since 1970-01-01 UTC; 0 when nothing came.
    double WallClockStart() const { return Start; }
    // The left channel of what was recorded.
    std::vector<float> Left() const {
        std::ifstream file(Path, std::ios::binary);
        std::vector<float> left;
        float frame[2];
        while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
        return left;
    }

  private:
    void WatchSize() {
        constexpr double kRate = 192000;
        while (Watching.load()) {
            const double now = std::chrono::duration<double>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            if (const size_t frames = FramesSoFar(); frames > 0) {
                const double start = now - static_cast<double>(frames) / kRate;
                Start = Start == 0 ? start : std::min(Start, start);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string Path;
    int Pid = -1;
    std::thread Watch;
    std::atomic<bool> Watching{true};
    double Start = 0;  // the watch's, read after it has ended
};

}  // namespace quorvel::test

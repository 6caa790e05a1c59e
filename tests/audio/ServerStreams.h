#pragma once
// Streams of the private sound server's own clients around a test: a player
// that feeds a test signal into virtual device A, and a recorder of what
// device B plays (the composite), both as background processes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/SoundServer.h"

namespace quorvel::test {

// Plays a 16-bit stereo signal at 192 kHz into device A for as long as it
// lives. The server holds half a second of it: a player that ran dry on a
// busy machine would put a gap into the test signal that the program under
// test would be blamed for. `soxEffects`: how sox makes both channels from the two sines of
// `soxSynth`, e.g. "sine 1000 sine 400" with "remix 1v0.5 2v0.5".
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
class TCompositeRecorder {
  public:
    explicit TCompositeRecorder(int latencyMs = 20)
        : Path(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/quorvel-composite-" + std::to_string(getpid()) + ".raw") {
        Pid = std::atoi(CommandOutput("parec --device=quorvel_b.monitor --rate=192000 --channels=2 "
                                      "--format=float32le --raw --latency-msec=" +
                                      std::to_string(latencyMs) + " > " +
                                      Path + " 2>/dev/null & echo $!")
                            .c_str());
    }
    ~TCompositeRecorder() {
        Stop();
        std::remove(Path.c_str());
    }
    TCompositeRecorder(const TCompositeRecorder&) = delete;
    TCompositeRecorder& operator=(const TCompositeRecorder&) = delete;

    void Stop() {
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
    // The left channel of what was recorded.
    std::vector<float> Left() const {
        std::ifstream file(Path, std::ios::binary);
        std::vector<float> left;
        float frame[2];
        while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
        return left;
    }

  private:
    std::string Path;
    int Pid = -1;
};

}  // namespace quorvel::test

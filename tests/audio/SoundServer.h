#pragma once
// What the real-audio tests share: the check that the private sound server
// (scripts/sound-server.sh) runs, a few calls of its command-line client, and
// the search for the virtual devices in the device lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::test {

// Empty when the server can be used; otherwise why not. A promised server that
// died is first brought back once (its log's end is printed on stderr).
std::string SoundServerMissing();
// Whether the tests were promised a server: the test script started one
// (QUORVEL_SOUND_SERVER) or this is CI (CI is set). Then a missing server is a
// failure, never a skip.
bool SoundServerPromised();

// Runs a shell command; its exit status.
int RunCommand(const std::string& command);
// Runs a shell command; its standard output.
std::string CommandOutput(const std::string& command);

// The id (entry - 1) of the list entry named `name`, or -2 when there is none.
int DeviceId(const std::vector<std::string>& list, const std::string& name);

// A null sink of the server loaded for one test and unloaded again (if the test
// has not done so itself). The ALSA nodes quorvel_u_out / quorvel_u_in lead to it.
class TExtraSink {
  public:
    TExtraSink();
    ~TExtraSink();
    bool Loaded() const { return Module >= 0; }
    void Unload();
    // Stops the sink's clock: its streams stall, as on a card pulled out.
    // (Unloading alone is no unplugging: PulseAudio moves the streams of a sink
    // that goes away to another sink, and they run on.)
    void Freeze();

  private:
    int Module = -1;
    int Reader = -1;  // PID of the monitor reader
};

}  // namespace quorvel::test

// First statement of every real-audio test: fails when the server was promised
// but cannot be reached; skips (saying why) only on a developer's machine
// where nobody started one.
#define QUORVEL_REQUIRE_SOUND_SERVER()                                     \
    do {                                                                   \
        const std::string missing = ::quorvel::test::SoundServerMissing(); \
        if (!missing.empty()) {                                            \
            if (::quorvel::test::SoundServerPromised())                    \
                FAIL() << "the sound server was promised: " << missing;    \
            GTEST_SKIP() << missing;                                       \
        }                                                                  \
    } while (0)

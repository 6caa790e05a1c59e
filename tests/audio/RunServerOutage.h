#pragma once
// The private sound server taken away under a running quorvel-run and brought
// back, as a crash or a restart of a machine's sound server does it: the
// server's process is killed, and the server script starts it again in the
// same folder, with the same socket and devices. A test that leaves with the
// server down brings it back for the tests after it.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/audio/SoundServer.h"

namespace quorvel::test {

class TServerOutage {
  public:
    TServerOutage() = default;
    ~TServerOutage() {
        if (Down)
            Revive();
    }
    TServerOutage(const TServerOutage&) = delete;
    TServerOutage& operator=(const TServerOutage&) = delete;

    // Kills the server (the first PID the script remembers); true once it no
    // longer answers.
    bool Kill() {
        const char* dir = std::getenv("QUORVEL_SOUND_DIR");
        if (dir == nullptr)
            return false;
        std::ifstream pids(std::string(dir) + "/pids");
        int server = 0;
        if (!(pids >> server) || server <= 0)
            return false;
        Down = true;
        ::kill(server, SIGKILL);
        for (int tries = 0; tries < 50; ++tries) {
            if (RunCommand("pactl info >/dev/null 2>&1") != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Starts it again; true once its sinks run. Through the script's own
    // stop and launch, not sound_server_revive, which counts each start for
    // the test run's report of a server that died by itself. Without the
    // test's service-manager variables: the server would tell the test's
    // notify socket that it is ready.
    bool Revive() {
        Down = false;
        return RunCommand("env -u NOTIFY_SOCKET -u WATCHDOG_USEC bash -c "
                          "'source \"$QUORVEL_SOUND_SCRIPT\" && _sound_server_stop_processes && "
                          "_sound_server_launch' </dev/null >/dev/null 2>&1") == 0 &&
               RunCommand("pactl info >/dev/null 2>&1") == 0;
    }

  private:
    bool Down = false;
};

}  // namespace quorvel::test

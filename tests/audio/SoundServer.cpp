#include "tests/audio/SoundServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quorvel::test {

namespace {

bool ServerAnswers() {
    return RunCommand("pactl info >/dev/null 2>&1") == 0;
}

// The server script's own restart: it prints the end of the dead server's log
// and starts it again with the same socket and devices.
bool ReviveServer() {
    const char* script = std::getenv("QUORVEL_SOUND_SCRIPT");
    if (!script)
        return false;
    return RunCommand("bash -c 'source \"$QUORVEL_SOUND_SCRIPT\" && sound_server_revive' "
                      "</dev/null >&2") == 0 &&
           ServerAnswers();
}

}  // namespace

bool SoundServerPromised() {
    return std::getenv("QUORVEL_SOUND_SERVER") || std::getenv("CI");
}

std::string SoundServerMissing() {
    if (!std::getenv("QUORVEL_SOUND_SERVER"))
        return "QUORVEL_SOUND_SERVER is not set: no private sound server "
               "(source scripts/sound-server.sh and run sound_server_start)";
    if (ServerAnswers() || ReviveServer())
        return {};
    return "the private sound server does not answer at " +
           std::string(std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "(unset)") +
           ", and could not be started again (its log: $QUORVEL_SOUND_DIR/server.log)";
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
        output.append(chunk.data(), got);
    return output;
}

int DeviceId(const std::vector<std::string>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name)
            return static_cast<int>(i) - 1;
    return -2;
}

TExtraSink::TExtraSink() {
    const std::string answer = CommandOutput(
        "pactl load-module module-null-sink sink_name=quorvel_u rate=192000 channels=2 "
        "format=float32le channel_map=front-left,front-right 2>/dev/null");
    if (answer.empty())
        return;
    Module = std::atoi(answer.c_str());
    // As the server's own sinks: a reader on the monitor keeps the sink's
    // blocks short, so that new streams are served at once.
    const std::string reader = CommandOutput(
        "parec --device=quorvel_u.monitor --latency-msec=10 --raw >/dev/null 2>&1 </dev/null & "
        "echo $!");
    Reader = std::atoi(reader.c_str());
    RunCommand("pactl suspend-sink quorvel_u 1; pactl suspend-sink quorvel_u 0");
}

TExtraSink::~TExtraSink() {
    Unload();
}

void TExtraSink::Freeze() {
    // Suspended, the sink neither plays nor records, and keeps its streams.
    RunCommand("pactl suspend-sink quorvel_u 1 >/dev/null 2>&1");
}

void TExtraSink::Unload() {
    if (Reader > 0)
        kill(Reader, SIGTERM);
    Reader = -1;
    if (Module < 0)
        return;
    RunCommand("pactl unload-module " + std::to_string(Module) + " >/dev/null 2>&1");
    Module = -1;
}

}  // namespace quorvel::test

#pragma once
// How often threads of the process went to sleep: the voluntary context
// switches of every thread of a given name, from /proc/self/task. A thread
// that sleeps once per wake-up shows its wake-ups here.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::test {

struct TThreadSleeps {
    int Threads = 0;      // threads of that name
    uint64_t Sleeps = 0;  // their voluntary context switches, summed
};

inline TThreadSleeps SleepsOfThreadsNamed(const std::string& name) {
    TThreadSleeps found;
    const std::string key = "voluntary_ctxt_switches:";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0) {
                ++found.Threads;
                found.Sleeps += std::stoull(line.substr(key.size()));
            }
    }
    return found;
}

}  // namespace quorvel::test

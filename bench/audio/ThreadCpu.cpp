/*
 * Turns the kernel's per-thread accounting into CPU seconds and wake-ups per thread group. A
 * reading walks the task directory, takes name and CPU ticks from each thread's stat file and
 * sleeps from its status file, and sorts the thread by name. The figures are totals since each
 * thread began, so one reading says little alone: take one before and one after the measured
 * stretch, then subtract them by thread id.
 */
#include "bench/audio/ThreadCpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {

// The streaming benchmark appends these to "cpu_" and "wakeups_", so changing one renames its
// counters.
const char* NameOf(TThreadGroup group) {
    switch (group) {
        case TThreadGroup::Callbacks:
            return "callbacks";
        case TThreadGroup::Notification:
            return "notify";
        case TThreadGroup::MainLoop:
            return "main";
        case TThreadGroup::ServerClient:
            return "server_client";
        case TThreadGroup::Bench:
            return "bench";
    }
    return "?";
}

TThreadGroup GroupOf(const std::string& name, bool isMain) {
    // The main thread is known by its id, so this test comes before any look at the name.
    if (isMain)
        return TThreadGroup::MainLoop;
    if (name.rfind("qv-pa-", 0) == 0)
        return TThreadGroup::Callbacks;
    if (name.rfind("qv-notify-", 0) == 0)
        return TThreadGroup::Notification;
    if (name == "qv-bench")
        return TThreadGroup::Bench;
    return TThreadGroup::ServerClient;
}

namespace {

// Fields 14 and 15 of a task's stat line, utime and stime, in clock ticks. The
// name (field 2) is in parentheses and may hold spaces: fields are counted
// from its closing parenthesis.
bool ReadTask(const std::filesystem::path& task, std::string& name, double& seconds) {
    std::ifstream file(task / "stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    // The last closing parenthesis is taken, since the name may itself contain one.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return false;
    name = line.substr(open + 1, close - open - 1);
    // Skipping the parenthesis and the space after it puts field 3 first, hence the count from 3.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int number = 3; number <= 15 && rest >> field; ++number) {
        if (number == 14)
            utime = std::stoull(field);
        if (number == 15)
            stime = std::stoull(field);
    }
    // At 100 ticks per second, utime 200 and stime 50 give 2.5 seconds.
    seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

// The count of voluntary context switches from a task's status file.
double ReadSleeps(const std::filesystem::path& task) {
    std::ifstream file(task / "status");
    const std::string key = "voluntary_ctxt_switches:";
    // The key must start the line: "nonvoluntary_ctxt_switches:" contains it too.
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size()));
    return 0;
}

}  // namespace

TThreadTimes ReadThreadTimes() {
    TThreadTimes times;
    const int pid = static_cast<int>(getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        double seconds = 0;
        if (!ReadTask(entry.path(), name, seconds))
            continue;  // ended while we looked
        // On Linux the first thread's id equals the process id.
        const int tid = std::stoi(entry.path().filename().string());
        times.Threads[tid] = {GroupOf(name, tid == pid), seconds, ReadSleeps(entry.path())};
    }
    return times;
}

std::map<TThreadGroup, TGroupUse> UsePerGroup(const TThreadTimes& before,
                                              const TThreadTimes& after) {
    // A group with no thread in the later reading gets no entry.
    std::map<TThreadGroup, TGroupUse> groups;
    for (const auto& [tid, entry] : after.Threads) {
        const auto earlier = before.Threads.find(tid);
        const bool known = earlier != before.Threads.end();
        groups[entry.Group].Seconds += entry.Seconds - (known ? earlier->second.Seconds : 0.0);
        groups[entry.Group].Wakeups += entry.Sleeps - (known ? earlier->second.Sleeps : 0.0);
    }
    return groups;
}

}  // namespace quorvel

#pragma once
// CPU time of the process's threads, read from /proc/self/task, summed by the
// group a thread belongs to. The engine's threads are told apart by the names
// the PortAudio layer gives them; the main thread by its id; every other thread
// (the sound server's client library, ALSA) belongs to the sound server client.

#include <map>
#include <string>

namespace quorvel {

// Bench: the benchmark's own thread that takes the readings (named "qv-bench"),
// reported nowhere.
enum class TThreadGroup { Callbacks, Notification, MainLoop, ServerClient, Bench };
const char* NameOf(TThreadGroup group);

// Which group a thread of this name belongs to; isMain: the process's first thread.
TThreadGroup GroupOf(const std::string& name, bool isMain);

// Seconds of CPU (user + system) and the times it went to sleep (voluntary
// context switches: one per wake-up) per thread id, with the thread's group.
struct TThreadTimes {
    struct TEntry {
        TThreadGroup Group;
        double Seconds;
        double Sleeps;
    };
    std::map<int, TEntry> Threads;
};
TThreadTimes ReadThreadTimes();

// CPU seconds and wake-ups per group between two readings; a thread that
// started in between counts from its start, one that ended in between is lost.
struct TGroupUse {
    double Seconds = 0;
    double Wakeups = 0;
};
std::map<TThreadGroup, TGroupUse> UsePerGroup(const TThreadTimes& before,
                                              const TThreadTimes& after);

}  // namespace quorvel

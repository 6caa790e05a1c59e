/*
 * Raises the audio threads to real-time priority and locks the process's memory. A thread either
 * raises itself or, if the sound server's library made it, is found by name under /proc. Both ways
 * record a refusal in the shared TRealtimeReport, from which RealtimeRefusal makes one line of
 * text; a refusal stops nothing.
 */
#include "engine/portaudio/RealtimeScheduling.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quorvel {

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
}  // namespace

bool RaiseThreadToRealtime(int priority, TRealtimeReport& report) {
    sched_param param{};
    param.sched_priority = priority;
    // The pthread call returns its error code directly, so errno is not consulted here.
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error == 0)
        return true;
    // The exchange lets just the first refusal store its error; later ones, from whichever thread,
    // leave it as it is.
    if (!report.Refused.exchange(true))
        report.Error.store(error);
    return false;
}

// The library makes the thread when a stream opens and never says which it
// is; its name does.
void RaiseSoundServerClientThreads(int priority, TRealtimeReport& report) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "threaded-ml")
            continue;
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        // On a repeated call, threads raised earlier are passed over.
        if (sched_getscheduler(tid) == SCHED_FIFO)
            continue;
        sched_param param{};
        param.sched_priority = priority;
        // The exchange runs only after a failure, so a success never marks the report as refused.
        if (sched_setscheduler(tid, SCHED_FIFO, &param) != 0 && !report.Refused.exchange(true))
            report.Error.store(errno);
    }
    closedir(tasks);
}

std::string LockProcessMemory() {
    // The sanitizers' shadow memory is reserved by the terabyte: locking it
    // would fail every later mapping. Nothing to tell: such builds are tests.
    if (kSanitized)
        return {};
    if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0)
        return {};
    return std::strerror(errno);
}

std::string RealtimeRefusal(const TRealtimeReport& report) {
    if (!report.Refused.load())
        return {};
    return std::string("no real-time priority for the audio threads (") +
           std::strerror(report.Error.load()) +
           "): streaming at normal priority; short buffers may break under load "
           "(grant RLIMIT_RTPRIO, e.g. LimitRTPRIO= in a service unit)";
}

}  // namespace quorvel

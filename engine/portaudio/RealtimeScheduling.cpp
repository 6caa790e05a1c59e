#include "engine/portaudio/RealtimeScheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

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
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error == 0)
        return true;
    if (!report.Refused.exchange(true))
        report.Error.store(error);
    return false;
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

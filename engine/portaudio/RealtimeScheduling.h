#pragma once
// Real-time scheduling for the threads that encode (the streams' notification
// threads, which run the pump), and
// locked memory, where the process may have them (root, an RLIMIT_RTPRIO or
// RLIMIT_MEMLOCK granted by the service unit or the desktop's limits). Where it
// may not, the stream runs all the same at normal priority; the refusal is
// remembered so that the program can say so, once.

#include <atomic>
#include <string>

namespace quorvel {

// Priority of our notification threads (the pump and the encoder): low among
// real-time threads, below the sound server's own. PortAudio's ALSA callback
// threads stay as PortAudio makes them: on real-time scheduling they stopped
// reporting the sound server's underruns.
constexpr int kNotifyThreadPriority = 20;

struct TRealtimeReport {
    std::atomic<bool> Refused{false};  // a thread was left at normal priority
    std::atomic<int> Error{0};         // errno of the first refusal
};

// Puts the calling thread on SCHED_FIFO at `priority`; false when refused.
bool RaiseThreadToRealtime(int priority, TRealtimeReport& report);

// Locks the process's memory now and from now on (no page of the stream path
// is ever paged out). Empty on success, else why not, in words. Left out,
// silently, under the sanitizers, whose shadow memory cannot be locked.
std::string LockProcessMemory();

// One line for the person: what real-time scheduling the streams got.
std::string RealtimeRefusal(const TRealtimeReport& report);

}  // namespace quorvel

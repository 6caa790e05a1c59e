#pragma once
// Real-time scheduling for the threads that move the audio (the streams'
// notification threads, which run the pump and encode, PortAudio's callback
// threads and the sound server's client threads), and
// locked memory, where the process may have them (root, an RLIMIT_RTPRIO or
// RLIMIT_MEMLOCK granted by the service unit or the desktop's limits). Where it
// may not, the stream runs all the same at normal priority; the refusal is
// remembered so that the program can say so, once.

#include <atomic>
#include <string>

namespace quorvel {

// Priority of the threads that move the audio: our notification threads (the
// pump and the encoder), PortAudio's callback threads and the sound server's
// client threads; low among real-time threads.
constexpr int kAudioThreadPriority = 20;

struct TRealtimeReport {
    std::atomic<bool> Refused{false};  // a thread was left at normal priority
    std::atomic<int> Error{0};         // errno of the first refusal
};

// Puts the calling thread on SCHED_FIFO at `priority`; false when refused.
bool RaiseThreadToRealtime(int priority, TRealtimeReport& report);

// The sound server's client library runs a thread of its own per stream
// ("threaded-ml") that moves our audio to the server: raised like ours.
void RaiseSoundServerClientThreads(int priority, TRealtimeReport& report);

// Locks the process's memory now and from now on (no page of the stream path
// is ever paged out). Empty on success, else why not, in words. Left out,
// silently, under the sanitizers, whose shadow memory cannot be locked.
std::string LockProcessMemory();

// One line for the person: what real-time scheduling the streams got.
std::string RealtimeRefusal(const TRealtimeReport& report);

}  // namespace quorvel

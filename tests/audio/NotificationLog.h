#pragma once
// Records what a wave device hands back, for the device-level tests. It can
// also keep a device busy: each returned header is queued again from inside
// the notification until a given number of returns has been seen.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/WaveDevice.h"

namespace quorvel::test {

struct TNotificationLog {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<uint32_t> Messages;   // every message, in order
    std::vector<uintptr_t> Returned;  // dwUser of each returned header
    std::vector<uint32_t> BytesRecorded;
    std::vector<std::thread::id> Threads;
    int Queued = 0;      // headers queued so far, by the test and from notifications
    int QueueLimit = 0;  // returned headers are queued again until this many were queued
    std::vector<MMRESULT> RequeueResults;

    // Waits (bounded, against a hang) until `count` headers are back.
    bool WaitForReturns(size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, limit, [&] { return Returned.size() >= count; });
    }
    size_t ReturnCount() {
        std::lock_guard lock(Lock);
        return Returned.size();
    }

    template <typename Device, typename QueueCall>
    void Record(Device* device, uint32_t message, WAVEHDR* header, uint32_t doneMessage,
                QueueCall queue) {
        std::lock_guard lock(Lock);
        Messages.push_back(message);
        if (message != doneMessage)
            return;
        Returned.push_back(header->dwUser);
        BytesRecorded.push_back(header->dwBytesRecorded);
        Threads.push_back(std::this_thread::get_id());
        if (Queued < QueueLimit) {
            device->UnprepareHeader(header);
            device->PrepareHeader(header);
            const MMRESULT result = queue(device, header);
            RequeueResults.push_back(result);
            if (result == MMSYSERR_NOERROR)
                ++Queued;
        }
        Changed.notify_all();
    }

    static void InProc(IWaveIn* device, uint32_t message, void* self, WAVEHDR* header) {
        static_cast<TNotificationLog*>(self)->Record(
            device, message, header, MM_WIM_DATA,
            [](IWaveIn* in, WAVEHDR* h) { return in->AddBuffer(h); });
    }
    static void OutProc(IWaveOut* device, uint32_t message, void* self, WAVEHDR* header) {
        static_cast<TNotificationLog*>(self)->Record(
            device, message, header, MM_WOM_DONE,
            [](IWaveOut* out, WAVEHDR* h) { return out->Write(h); });
    }
};

}  // namespace quorvel::test

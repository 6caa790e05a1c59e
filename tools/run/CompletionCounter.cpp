#include "tools/run/CompletionCounter.h"

namespace quorvel {

MMRESULT TCompletionCounter::InOpen(std::unique_ptr<IWaveIn>& handle, int id,
                                    const TWaveFormat& format, WaveInProc proc, void* instance) {
    InProc = proc;
    InInstance = instance;
    return Inner.InOpen(handle, id, format, &InputNotification, this);
}

MMRESULT TCompletionCounter::OutOpen(std::unique_ptr<IWaveOut>& handle, int id,
                                     const TWaveFormat& format, WaveOutProc proc,
                                     void* instance) {
    OutProc = proc;
    OutInstance = instance;
    return Inner.OutOpen(handle, id, format, &OutputNotification, this);
}

void TCompletionCounter::InputNotification(IWaveIn* handle, uint32_t message, void* self,
                                           WAVEHDR* header) {
    auto* counter = static_cast<TCompletionCounter*>(self);
    // A buffer handed back empty (a device given up) is no sign of life.
    if (message == MM_WIM_DATA && header->dwBytesRecorded > 0)
        counter->InputsDone.fetch_add(1, std::memory_order_relaxed);
    counter->InProc(handle, message, counter->InInstance, header);
}

void TCompletionCounter::OutputNotification(IWaveOut* handle, uint32_t message, void* self,
                                            WAVEHDR* header) {
    auto* counter = static_cast<TCompletionCounter*>(self);
    if (message == MM_WOM_DONE)
        counter->OutputsDone.fetch_add(1, std::memory_order_relaxed);
    counter->OutProc(handle, message, counter->OutInstance, header);
}

}  // namespace quorvel

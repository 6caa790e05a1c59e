#pragma once
// A wave system that counts the buffers each direction hands back, for the
// runner's health watch: whether the devices really run shows in their
// completions, not in a device's open or started state. Every other call goes
// to the system underneath unchanged.

#include <atomic>
#include <cstdint>

#include "engine/WaveDevice.h"

namespace quorvel {

class TCompletionCounter final : public IWaveSystem {
  public:
    explicit TCompletionCounter(IWaveSystem& inner) : Inner(inner) {}

    // Buffers handed back since the start (relaxed; counted on the devices'
    // notification threads).
    std::atomic<uint64_t> InputsDone{0};
    std::atomic<uint64_t> OutputsDone{0};

    uint32_t InGetNumDevs() override { return Inner.InGetNumDevs(); }
    uint32_t OutGetNumDevs() override { return Inner.OutGetNumDevs(); }
    MMRESULT InGetDevName(int id, std::string& name) override {
        return Inner.InGetDevName(id, name);
    }
    MMRESULT OutGetDevName(int id, std::string& name) override {
        return Inner.OutGetDevName(id, name);
    }
    MMRESULT InQueryFormat(int id, const TWaveFormat& format) override {
        return Inner.InQueryFormat(id, format);
    }
    MMRESULT OutQueryFormat(int id, const TWaveFormat& format) override {
        return Inner.OutQueryFormat(id, format);
    }
    MMRESULT InOpen(std::unique_ptr<IWaveIn>& handle, int id, const TWaveFormat& format,
                    WaveInProc proc, void* instance) override;
    MMRESULT OutOpen(std::unique_ptr<IWaveOut>& handle, int id, const TWaveFormat& format,
                     WaveOutProc proc, void* instance) override;
    void RescanDevices() override { Inner.RescanDevices(); }
    void SetBufferFrames(uint32_t frames) override { Inner.SetBufferFrames(frames); }
    std::string ResultReason(bool input, MMRESULT result) const override {
        return Inner.ResultReason(input, result);
    }

  private:
    static void InputNotification(IWaveIn* handle, uint32_t message, void* self, WAVEHDR* header);
    static void OutputNotification(IWaveOut* handle, uint32_t message, void* self,
                                   WAVEHDR* header);

    IWaveSystem& Inner;
    // The engine's notification functions. Set before each open, read by that
    // device's notification thread, which the open starts; the engine opens one
    // device per direction at a time.
    WaveInProc InProc = nullptr;
    void* InInstance = nullptr;
    WaveOutProc OutProc = nullptr;
    void* OutInstance = nullptr;
};

}  // namespace quorvel

#pragma once
// "output.raw": the composite exactly as it goes to the output device, one whole
// output buffer per append, in the current working directory.
//
// Append runs on a notification thread under the engine's OutDoneLock; SetEnabled
// and Close run on the UI thread, Close under the same lock, so the file is never
// closed in the middle of an append. A failure switches capture off and closes
// the file: the caller reports it once, the stream goes on.

#include <atomic>
#include <cstdint>

namespace quorvel {

class TRawCapture {
  public:
    TRawCapture() = default;
    ~TRawCapture();
    TRawCapture(const TRawCapture&) = delete;
    TRawCapture& operator=(const TRawCapture&) = delete;

    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    bool IsOpen() const { return fd_ >= 0; }

    // Nothing unless enabled; creates the file anew first when it is not open.
    // 0, or the error number of a failure (capture is then off).
    int Append(const char* data, uint32_t bytes);
    // Closes the file if it is open. 0, or the error number of a failure.
    int Close();

  private:
    int Fail(int error);

    std::atomic<bool> enabled_{false};
    int fd_ = -1;
};

}  // namespace quorvel

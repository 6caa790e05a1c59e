// The engine's life and the small UI-thread controls: the button, the service
// panel's "Interupt" and "Write to file", the counter lines.

#include "engine/StreamEngine.h"

#include <cstdlib>

#include "engine/RawCapture.h"
#include "signal/BlockEncoder.h"

namespace quorvel {

namespace {
void* AllocateWithMalloc(size_t bytes) {
    return std::malloc(bytes);
}
}  // namespace

TStreamEngine::TStreamEngine(IWaveSystem& waves, IEngineHost& host)
    : waves_(waves),
      host_(host),
      capture_(std::make_unique<TRawCapture>()),
      encoder_(&EncodeBlock),
      allocator_(&AllocateWithMalloc) {}

TStreamEngine::~TStreamEngine() {
    StopForClose();
}

void TStreamEngine::PlayButtonClick() {
    if (!streaming_) {
        // The stop after a failed start drains with the caption "Start" already;
        // a click then must not build new rings under the devices' feet.
        if (FWaveIn || FWaveOut)
            return;
        Rc.store(0, std::memory_order_relaxed);
        BacklogDrops.store(0, std::memory_order_relaxed);
        StartStream();
        return;
    }
    // The user's stop wins over an automatic restart that is pending or under way.
    restartVetoed_ = true;
    FRestartPending.store(false);
    host_.DisableStopTimer();
    StopStream();
}

void TStreamEngine::Button1Click() {
    SkipCount.store(100, std::memory_order_relaxed);
}

void TStreamEngine::WriteToFileCheckBoxClick(bool checked) {
    capture_->SetEnabled(checked);
    if (!checked)
        CloseCapture();
}

void TStreamEngine::CloseCapture() {
    int error = 0;
    {
        // Never in the middle of an append on the notification thread.
        std::lock_guard lock(OutDoneLock);
        error = capture_->Close();
    }
    if (error != 0)
        host_.ShowMessage("Write to file error: " + std::to_string(error), "error");
}

bool TStreamEngine::CaptureEnabled() const {
    return capture_->Enabled();
}

bool TStreamEngine::CaptureOpen() {
    std::lock_guard lock(OutDoneLock);
    return capture_->IsOpen();
}

void TStreamEngine::SetBlockEncoder(TBlockEncoderFn encoder) {
    encoder_ = encoder;
}

void TStreamEngine::SetRingAllocator(TRingAllocatorFn allocator) {
    allocator_ = allocator;
}

const std::string& TStreamEngine::PlayButtonCaption() const {
    return caption_;
}

// The button offers what a click does next.
void TStreamEngine::SetStreaming(bool streaming) {
    streaming_ = streaming;
    caption_ = streaming ? "Stop" : "Start";
    host_.SetPlayButtonCaption(caption_);
}

std::array<std::string, 4> TStreamEngine::CounterLines() const {
    auto signedText = [](const std::atomic<int32_t>& value) {
        return std::to_string(value.load(std::memory_order_relaxed));
    };
    auto unsignedText = [](const std::atomic<uint32_t>& value) {
        return std::to_string(value.load(std::memory_order_relaxed));
    };
    return {
        "Rc: " + signedText(Rc) + "  Sync: " + unsignedText(Sync) +
            "  SCup: " + unsignedText(SCup) + "  SCdown: " + unsignedText(SCdown),
        "In: " + signedText(FInQueued) + "  Out: " + signedText(FOutQueued) + "  PiC: " +
            signedText(PiC) + "  PoC: " + signedText(PoC) + "  NumSam: " + unsignedText(NumSam),
        "iLB: " + signedText(InRing.LB) + "  oLB: " + signedText(OutRing.LB) +
            "  iLPB: " + signedText(InRing.LPB) + "  oLPB: " + signedText(OutRing.LPB),
        "AddBytes: " + unsignedText(AddBytes) + "  InBLen: " + unsignedText(InBLen),
    };
}

}  // namespace quorvel

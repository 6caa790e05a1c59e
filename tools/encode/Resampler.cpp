/*
 * Wraps a libsoxr stream that takes and gives interleaved doubles. Process feeds input until all
 * of it is consumed, Flush then drains what the converter holds, and both go through Step, which
 * collects output in the shared Chunk buffer. Flush belongs after the last Process call, since the
 * stream is not restarted here.
 */
#include "tools/encode/Resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "tools/encode/EncodeError.h"

namespace quorvel {

struct Resampler::Impl {
    soxr_t Soxr = nullptr;
    unsigned Channels;
    double Ratio;
    std::vector<double> Chunk;  // one call's output, reused

    // Runs also when the Resampler constructor throws, because impl_ is already built by then.
    ~Impl() {
        if (Soxr != nullptr)
            soxr_delete(Soxr);
    }

    // One soxr_process call into Chunk; appends the frames it produced.
    size_t Step(const double* input, size_t frames, size_t* consumed, std::vector<double>& output) {
        const size_t room = Chunk.size() / Channels;
        size_t produced = 0;
        soxr_error_t error =
            soxr_process(Soxr, input, frames, consumed, Chunk.data(), room, &produced);
        if (error != nullptr)
            throw EncodeError(std::string("resampling failed: ") + error);
        output.insert(output.end(), Chunk.begin(), Chunk.begin() + produced * Channels);
        return produced;
    }

    // Sizes Chunk for the expected output plus 1024 spare frames; it never shrinks. From 48000 to
    // 192000 Hz, 1000 stereo frames need 4000 + 1024 = 5024 frames, or 10048 doubles.
    void EnsureRoom(size_t inputFrames) {
        const size_t frames = static_cast<size_t>(std::ceil(inputFrames * Ratio)) + 1024;
        if (Chunk.size() < frames * Channels)
            Chunk.resize(frames * Channels);
    }
};

Resampler::Resampler(double inputRate, double outputRate, unsigned channels)
    : impl_(std::make_unique<Impl>()) {
    impl_->Channels = channels;
    impl_->Ratio = outputRate / inputRate;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    impl_->Soxr = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, nullptr);
    if (error != nullptr || impl_->Soxr == nullptr) {
        throw EncodeError(std::string("cannot set up the resampler: ") +
                          (error != nullptr ? error : "unknown error"));
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Resampler::~Resampler() = default;

void Resampler::Process(const double* input, size_t frames, std::vector<double>& output) {
    impl_->EnsureRoom(frames);
    while (frames > 0) {
        size_t consumed = 0;
        const size_t produced = impl_->Step(input, frames, &consumed, output);
        // Without this check a call that neither takes nor gives frames would repeat forever.
        if (consumed == 0 && produced == 0)
            throw EncodeError("resampling made no progress");
        input += consumed * impl_->Channels;
        frames -= consumed;
    }
}

void Resampler::Flush(std::vector<double>& output) {
    // Even for no input this leaves room for 1024 frames. With an empty Chunk, Step would produce
    // 0 and the loop would end with frames still held.
    impl_->EnsureRoom(0);
    // A null input marks the end; each call then hands out held frames until none are left.
    while (impl_->Step(nullptr, 0, nullptr, output) > 0) {
    }
}

}  // namespace quorvel

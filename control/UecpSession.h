#pragma once
// One UECP client: its byte stream read into frames, each frame addressed to
// this encoder taken whole or refused, and, once the client has asked for
// the acknowledged communication mode, one acknowledgement frame for each.
//
// The sequence counter: 0 is a frame outside any sequence; otherwise it
// counts 1 .. 255 and round again. A frame with the counter and message of
// the one before is a repetition (the client missed the acknowledgement):
// acknowledged again, not applied twice. A counter that jumps is counted as
// frames lost. Acknowledgements carry the counter of the frame they answer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/RdsControlTarget.h"
#include "control/UecpFrame.h"
#include "control/UecpMessages.h"

namespace quorvel {

class TUecpSession {
  public:
    // This encoder's site and encoder address (0: answers every address);
    // `buffer`: the RadioText buffer the encoder's clients share (none: one
    // of the session's own).
    TUecpSession(TRdsControlTarget& target, int site = 0, int encoder = 0,
                 TRadioTextBuffer* buffer = nullptr);

    // Bytes as received; acknowledgement frames are appended to `replies`,
    // at most one for each frame read.
    void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& replies);

    uint8_t CommunicationMode() const { return Mode; }
    size_t FramesTaken() const { return Taken; }
    size_t FramesRefused() const { return Refused; }
    size_t FramesLost() const { return Lost; }
    size_t HeldBytes() const { return Reader.HeldBytes(); }

  private:
    void OnFrame(const TUecpFrameResult& result, std::vector<uint8_t>& replies);
    bool AddressedHere(uint16_t address) const;
    TUecpAck Apply(const TUecpFrame& frame);
    bool BufferTakes(const TUecpChange& change) const;
    void ApplyRadioTexts(TUecpChange& change);
    void Acknowledge(uint8_t sequence, TUecpAck ack, std::vector<uint8_t>& replies);

    TRdsControlTarget& Target;
    int Site, Encoder;
    TRadioTextBuffer OwnBuffer;
    TRadioTextBuffer& Buffer;
    TUecpFrameReader Reader;
    uint8_t Mode = 0;
    uint8_t LastSequence = 0;
    std::vector<uint8_t> LastMessage;  // of the last frame taken, for repetitions
    size_t Taken = 0, Refused = 0, Lost = 0;
};

}  // namespace quorvel

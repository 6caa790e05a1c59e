#include "control/UecpSession.h"

#include "control/RadioTextChange.h"

namespace quorvel {

namespace {

TUecpAck AckOfStatus(TUecpFrameStatus status) {
    switch (status) {
        case TUecpFrameStatus::Good: return uaOk;
        case TUecpFrameStatus::BadCrc: return uaCrcError;
        case TUecpFrameStatus::BadStuffing: return uaBadStuffing;
        case TUecpFrameStatus::TooLong: return uaFieldLength;
        case TUecpFrameStatus::BadLength: break;
    }
    return uaUnexpectedEnd;
}

uint8_t NextSequence(uint8_t sequence) {
    return sequence == 255 ? 1 : static_cast<uint8_t>(sequence + 1);
}

}  // namespace

TUecpSession::TUecpSession(TRdsControlTarget& target, int site, int encoder,
                           TRadioTextBuffer* buffer)
    : Target(target), Site(site & 0x3FF), Encoder(encoder & 0x3F),
      Buffer(buffer ? *buffer : OwnBuffer) {}

void TUecpSession::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& replies) {
    Reader.Feed(bytes, count,
                [&](const TUecpFrameResult& result) { OnFrame(result, replies); });
}

bool TUecpSession::AddressedHere(uint16_t address) const {
    const int site = address >> 6, encoder = address & 0x3F;
    return (site == 0 || Site == 0 || site == Site) &&
           (encoder == 0 || Encoder == 0 || encoder == Encoder);
}

void TUecpSession::OnFrame(const TUecpFrameResult& result, std::vector<uint8_t>& replies) {
    // A frame for another encoder on the same line is none of ours, not even
    // to refuse; a broken one without an address is answered as ours.
    if (result.HasHeader && !AddressedHere(result.Frame.Address))
        return;
    const uint8_t sequence = result.HasHeader ? result.Frame.Sequence : 0;
    TUecpAck ack = AckOfStatus(result.Status);
    if (ack == uaOk)
        ack = Apply(result.Frame);
    if (ack == uaOk) {
        ++Taken;
    } else {
        ++Refused;
    }
    Acknowledge(sequence, ack, replies);
}

TUecpAck TUecpSession::Apply(const TUecpFrame& frame) {
    const uint8_t sequence = frame.Sequence;
    if (sequence != 0 && sequence == LastSequence && frame.Message == LastMessage)
        return uaOk;  // a repetition: on air already
    TUecpChange change;
    change.Settings = Target.Rds();
    const TUecpAck ack = ReadUecpMessage(frame.Message, change);
    if (ack != uaOk)
        return ack;
    if (!BufferTakes(change))
        return uaBufferOverflow;
    ApplyRadioTexts(change);
    if (sequence != 0) {
        if (LastSequence != 0 && sequence != NextSequence(LastSequence))
            Lost += (sequence + 255 - NextSequence(LastSequence)) % 255;
        LastSequence = sequence;
        LastMessage = frame.Message;
    }
    if (change.CommunicationMode)
        Mode = *change.CommunicationMode;
    if (change.Clock)
        Target.SetClock(change.Clock->Utc, change.Clock->LocalOffsetSeconds);
    if (change.RestartText || !(change.Settings == Target.Rds()))
        Target.PutOnAir(change.Settings, change.RestartText);
    return uaOk;
}

// Whether every text the frame adds fits, counted through its elements in order.
bool TUecpSession::BufferTakes(const TUecpChange& change) const {
    size_t size = Buffer.Size();
    for (const TUecpRadioText& text : change.RadioTexts) {
        if (text.Op == TUecpRadioText::TOp::Add && size >= TRadioTextBuffer::kMaxTexts)
            return false;
        size = text.Op == TUecpRadioText::TOp::Replace ? 1
               : text.Op == TUecpRadioText::TOp::Clear ? 0
                                                       : size + 1;
    }
    return true;
}

// A text added to an empty buffer goes on air as a replacing one does.
void TUecpSession::ApplyRadioTexts(TUecpChange& change) {
    const uint32_t sent = Target.TextsSent();
    for (const TUecpRadioText& text : change.RadioTexts) {
        switch (text.Op) {
            case TUecpRadioText::TOp::Replace:
                Buffer.Replace(text.Text, sent);
                break;
            case TUecpRadioText::TOp::Clear:
                Buffer.Clear();
                break;
            case TUecpRadioText::TOp::Add:
                if (Buffer.Size() == 0)
                    ChangeRadioText(change.Settings, text.Text.Text);
                Buffer.Add(text.Text, sent);
                break;
        }
    }
}

void TUecpSession::Acknowledge(uint8_t sequence, TUecpAck ack, std::vector<uint8_t>& replies) {
    if (Mode == 0)
        return;
    TUecpFrame answer;
    answer.Address = UecpAddress(Site, Encoder);
    answer.Sequence = sequence;
    answer.Message = {kUecpAcknowledgement, ack};
    const std::vector<uint8_t> sent = EncodeUecpFrame(answer);
    replies.insert(replies.end(), sent.begin(), sent.end());
}

}  // namespace quorvel

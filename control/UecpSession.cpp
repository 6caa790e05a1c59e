#include "control/UecpSession.h"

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

TUecpSession::TUecpSession(TRdsControlTarget& target, int site, int encoder)
    : Target(target), Site(site & 0x3FF), Encoder(encoder & 0x3F) {}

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

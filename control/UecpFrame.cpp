#include "control/UecpFrame.h"

namespace quorvel {

uint16_t UecpCrc(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

std::vector<uint8_t> EncodeUecpFrame(const TUecpFrame& frame) {
    std::vector<uint8_t> fields = {static_cast<uint8_t>(frame.Address >> 8),
                                   static_cast<uint8_t>(frame.Address), frame.Sequence,
                                   static_cast<uint8_t>(frame.Message.size())};
    fields.insert(fields.end(), frame.Message.begin(), frame.Message.end());
    const uint16_t crc = UecpCrc(fields.data(), fields.size());
    fields.push_back(static_cast<uint8_t>(crc >> 8));
    fields.push_back(static_cast<uint8_t>(crc));

    std::vector<uint8_t> sent = {kUecpStart};
    for (const uint8_t b : fields) {
        if (b >= kUecpEscape) {
            sent.push_back(kUecpEscape);
            sent.push_back(static_cast<uint8_t>(b - kUecpEscape));
        } else {
            sent.push_back(b);
        }
    }
    sent.push_back(kUecpStop);
    return sent;
}

void TUecpFrameReader::Report(TUecpFrameStatus status, const TSink& sink) {
    TUecpFrameResult result;
    result.Status = status;
    result.HasHeader = Fields.size() >= 3;
    if (result.HasHeader) {
        result.Frame.Address = static_cast<uint16_t>((Fields[0] << 8) | Fields[1]);
        result.Frame.Sequence = Fields[2];
    }
    if (status == TUecpFrameStatus::Good)
        result.Frame.Message.assign(Fields.begin() + 4, Fields.end() - 2);
    Fields.clear();
    sink(result);
}

void TUecpFrameReader::Finish(const TSink& sink) {
    const size_t count = Fields.size();
    if (count < 6 || Fields[3] != count - 6) {
        Report(TUecpFrameStatus::BadLength, sink);
        return;
    }
    const uint16_t sent = static_cast<uint16_t>((Fields[count - 2] << 8) | Fields[count - 1]);
    Report(UecpCrc(Fields.data(), count - 2) == sent ? TUecpFrameStatus::Good
                                                     : TUecpFrameStatus::BadCrc,
           sink);
}

void TUecpFrameReader::Keep(uint8_t b, const TSink& sink) {
    if (Fields.size() == kUecpMaxFrameBytes) {
        Report(TUecpFrameStatus::TooLong, sink);
        State = TState::Skipping;
        return;
    }
    Fields.push_back(b);
    State = TState::Inside;
}

void TUecpFrameReader::Feed(const uint8_t* bytes, size_t count, const TSink& sink) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == kUecpStart) {
            // A new start inside a frame: the frame before it never ended.
            if (State == TState::Inside || State == TState::AfterEscape)
                Report(TUecpFrameStatus::BadLength, sink);
            Fields.clear();
            State = TState::Inside;
            continue;
        }
        switch (State) {
            case TState::Outside:
                break;
            case TState::Skipping:
                if (b == kUecpStop)
                    State = TState::Outside;
                break;
            case TState::AfterEscape:
                if (b <= 2) {
                    Keep(static_cast<uint8_t>(kUecpEscape + b), sink);
                } else {
                    Report(TUecpFrameStatus::BadStuffing, sink);
                    State = b == kUecpStop ? TState::Outside : TState::Skipping;
                }
                break;
            case TState::Inside:
                if (b == kUecpStop) {
                    Finish(sink);
                    State = TState::Outside;
                } else if (b == kUecpEscape) {
                    State = TState::AfterEscape;
                } else {
                    Keep(b, sink);
                }
                break;
        }
    }
}

}  // namespace quorvel

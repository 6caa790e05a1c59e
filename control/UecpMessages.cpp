#include "control/UecpMessages.h"

#include <string>

#include "control/RadioTextChange.h"
#include "signal/RdsText.h"

namespace quorvel {

namespace {

constexpr uint8_t kPi = 0x01, kPs = 0x02, kTaTp = 0x03, kPty = 0x07, kRt = 0x0A, kClock = 0x0D,
                  kCommunicationMode = 0x2C;

constexpr size_t kMaxRtCharacters = 64;

// Walks the message; every read is checked against its end.
class TCursor {
  public:
    explicit TCursor(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    bool AtEnd() const { return At == Bytes.size(); }
    size_t Left() const { return Bytes.size() - At; }
    uint8_t Take() { return Bytes[At++]; }
    std::vector<uint8_t> Take(size_t count) {
        std::vector<uint8_t> taken(Bytes.begin() + At, Bytes.begin() + At + count);
        At += count;
        return taken;
    }

  private:
    const std::vector<uint8_t>& Bytes;
    size_t At = 0;
};

// RDS table bytes as the settings keep text (UTF-8); the end mark ends a
// RadioText, a byte with no character is a space.
std::string TextOf(const std::vector<uint8_t>& codes) {
    std::string text;
    for (const uint8_t code : codes) {
        if (code == kRdsEndOfText)
            break;
        const std::string character = RdsCharacterUtf8(code);
        text += character.empty() ? " " : character;
    }
    return text;
}

// DSN and PSN of the elements addressed to a data set and a service.
TUecpAck TakeDataSetAndService(TCursor& cursor) {
    if (cursor.Left() < 2)
        return uaElementLength;
    const uint8_t dataSet = cursor.Take();
    const uint8_t service = cursor.Take();
    if (dataSet != 0x00 && dataSet != 0x01 && dataSet != 0xFE && dataSet != 0xFF)
        return uaDataSetError;
    if (service > 1)
        return uaServiceError;
    return uaOk;
}

TUecpAck ReadRadioText(TCursor& cursor, TUecpChange& change) {
    if (cursor.Left() < 1)
        return uaElementLength;
    const size_t length = cursor.Take();
    if (length > 1 + kMaxRtCharacters || length > cursor.Left())
        return uaElementLength;
    TUecpRadioText radioText;
    if (length == 0) {
        radioText.Op = TUecpRadioText::TOp::Clear;
        ChangeRadioText(change.Settings, "");
        change.RadioTexts.push_back(radioText);
        return uaOk;
    }
    const uint8_t flags = cursor.Take();
    radioText.Text.Text = TextOf(cursor.Take(length - 1));
    radioText.Text.Transmissions = (flags >> 1) & 15;
    const int buffer = (flags >> 5) & 3;
    if (buffer == 1 || buffer == 3 || (flags & 0x80))
        return uaOutOfRange;
    radioText.Op = buffer == 2 ? TUecpRadioText::TOp::Add : TUecpRadioText::TOp::Replace;
    if (radioText.Op == TUecpRadioText::TOp::Replace)
        ChangeRadioText(change.Settings, radioText.Text.Text);
    change.RadioTexts.push_back(radioText);
    change.RestartText = change.RestartText || (flags & 1);
    return uaOk;
}

bool ValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TUecpAck ReadClock(TCursor& cursor, TUecpChange& change) {
    if (cursor.Left() < 8)
        return uaElementLength;
    const std::vector<uint8_t> f = cursor.Take(8);
    const int year = 2000 + f[0], month = f[1], day = f[2];
    const int hour = f[3], minute = f[4], second = f[5], centisecond = f[6];
    const int halfHours = f[7] & 0x1F;
    if (f[0] > 99 || !ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59 ||
        centisecond > 99 || (f[7] & 0xC0))
        return uaOutOfRange;
    TUecpClock clock;
    clock.Utc = static_cast<std::time_t>(UecpDaysFromCivil(year, month, day) * 86400 +
                                         hour * 3600 + minute * 60 + second);
    clock.LocalOffsetSeconds = (f[7] & 0x20 ? -1 : 1) * halfHours * 1800;
    change.Clock = clock;
    return uaOk;
}

TUecpAck ReadElement(TCursor& cursor, TUecpChange& change) {
    const uint8_t code = cursor.Take();
    TRdsSettings& s = change.Settings;
    if (code == kClock)
        return ReadClock(cursor, change);
    if (code == kCommunicationMode) {
        if (cursor.Left() < 1)
            return uaElementLength;
        const uint8_t mode = cursor.Take();
        if (mode > 2)
            return uaOutOfRange;
        change.CommunicationMode = mode;
        return uaOk;
    }
    if (code != kPi && code != kPs && code != kTaTp && code != kPty && code != kRt)
        return uaUnknownMessage;
    if (const TUecpAck ack = TakeDataSetAndService(cursor); ack != uaOk)
        return ack;
    switch (code) {
        case kPi:
            if (cursor.Left() < 2)
                return uaElementLength;
            s.Pi = static_cast<uint16_t>(cursor.Take() << 8);
            s.Pi = static_cast<uint16_t>(s.Pi | cursor.Take());
            return uaOk;
        case kPs:
            if (cursor.Left() < 8)
                return uaElementLength;
            s.Ps = TextOf(cursor.Take(8));
            return uaOk;
        case kTaTp: {
            if (cursor.Left() < 1)
                return uaElementLength;
            const uint8_t flags = cursor.Take();
            if (flags > 3)
                return uaOutOfRange;
            s.Ta = flags & 1;
            s.Tp = flags & 2;
            return uaOk;
        }
        case kPty: {
            if (cursor.Left() < 1)
                return uaElementLength;
            const uint8_t pty = cursor.Take();
            if (pty > 31)
                return uaOutOfRange;
            s.Pty = pty;
            return uaOk;
        }
        default:
            return ReadRadioText(cursor, change);
    }
}

}  // namespace

int64_t UecpDaysFromCivil(int year, int month, int day) {
    // Counted in eras of 400 years from 1 March, so that the leap day ends a year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

TUecpAck ReadUecpMessage(const std::vector<uint8_t>& message, TUecpChange& change) {
    if (message.empty())
        return uaFieldLength;
    TCursor cursor(message);
    while (!cursor.AtEnd())
        if (const TUecpAck ack = ReadElement(cursor, change); ack != uaOk)
            return ack;
    return uaOk;
}

}  // namespace quorvel

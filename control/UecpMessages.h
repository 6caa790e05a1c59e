#pragma once
// The message elements of a UECP frame that this encoder knows, read into the
// change they ask for. A frame is taken whole or not at all: the first element
// in error names the acknowledgement code and nothing of the frame goes on air.
//
//   01 PI     DSN PSN  PI(2)
//   02 PS     DSN PSN  8 characters
//   03 TA/TP  DSN PSN  bit 0 TA, bit 1 TP
//   07 PTY    DSN PSN  0 .. 31
//   0A RT     DSN PSN  MEL  [flags, up to 64 characters]; MEL 0 clears the
//             text and the buffer. Flags: bits 6-5 buffer (00 the text
//             replaces the buffer and goes on air; 10 it joins the buffer's
//             turn, see RadioTextBuffer.h), bits 4-1 how many whole
//             transmissions before the next text's turn, bit 0 asks receivers
//             to show the text afresh (a new A/B flag)
//   0D clock  year (from 2000), month, day, hour, minute, second,
//             centisecond, local offset (bit 5 west of UTC, bits 4-0 half hours)
//   2C communication mode: 0 one way (default), 1 or 2 acknowledged
//
// DSN 0 (the data set on air), 1 (the only one), FE and FF (all) are this
// encoder's; PSN 0 and 1 its one programme service. Characters are those of
// the RDS table. Any other element is answered as unknown.

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "control/RadioTextBuffer.h"
#include "signal/RdsSettings.h"

namespace quorvel {

// The acknowledgement codes of message element 18.
enum TUecpAck : uint8_t {
    uaOk = 0,
    uaCrcError = 1,
    uaUnknownMessage = 3,
    uaDataSetError = 4,
    uaServiceError = 5,
    uaOutOfRange = 6,
    uaElementLength = 7,
    uaFieldLength = 8,
    uaBufferOverflow = 11,
    uaBadStuffing = 12,
    uaUnexpectedEnd = 13,
};

constexpr uint8_t kUecpAcknowledgement = 0x18;

struct TUecpClock {
    std::time_t Utc = 0;
    int LocalOffsetSeconds = 0;
};

// What an RT element asks of the RadioText buffer.
struct TUecpRadioText {
    enum class TOp : uint8_t { Replace, Add, Clear };
    TOp Op = TOp::Replace;
    TRadioTextBuffer::TText Text;
};

// What one frame's message asks for, on a copy of the settings on air (a
// replacing or cleared RadioText is in it; an added one only in RadioTexts).
struct TUecpChange {
    TRdsSettings Settings;
    std::vector<TUecpRadioText> RadioTexts;  // in the frame's order
    bool RestartText = false;
    std::optional<TUecpClock> Clock;
    std::optional<uint8_t> CommunicationMode;
};

// Reads every element of `message` over `change` (whose Settings start as
// those on air); uaOk, or the code of the first element in error.
TUecpAck ReadUecpMessage(const std::vector<uint8_t>& message, TUecpChange& change);

// Days since 1970-01-01 of a date in the Gregorian calendar.
int64_t UecpDaysFromCivil(int year, int month, int day);

}  // namespace quorvel

#pragma once
// The frame layer of UECP, the RDS encoders' standard protocol (EBU SPB 490):
//
//   STA  ADD(2)  SQC  MFL  MSG(MFL)  CRC(2)  STP
//   FE   site/encoder  sequence  length  message elements  checksum  FF
//
// ADD holds the site address (upper 10 bits) and the encoder address (lower
// 6); 0 in either addresses all. The CRC is CRC-CCITT (x^16 + x^12 + x^5 + 1,
// starting from FFFF, inverted at the end) over ADD to MSG, sent high byte
// first. Between STA and STP the bytes FD, FE and FF are sent as FD 00, FD 01
// and FD 02, so STA and STP mark a frame's ends wherever a stream is cut.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvel {

constexpr uint8_t kUecpStart = 0xFE;
constexpr uint8_t kUecpStop = 0xFF;
constexpr uint8_t kUecpEscape = 0xFD;
constexpr size_t kUecpMaxMessageBytes = 255;
// ADD, SQC, MFL, the message and the CRC, once unstuffed.
constexpr size_t kUecpMaxFrameBytes = 2 + 1 + 1 + kUecpMaxMessageBytes + 2;

uint16_t UecpCrc(const uint8_t* bytes, size_t count);

struct TUecpFrame {
    uint16_t Address = 0;
    uint8_t Sequence = 0;
    std::vector<uint8_t> Message;  // at most 255 bytes
    bool operator==(const TUecpFrame&) const = default;
};

constexpr uint16_t UecpAddress(int site, int encoder) {
    return static_cast<uint16_t>(((site & 0x3FF) << 6) | (encoder & 0x3F));
}

// The frame as sent: start, stuffed fields with their CRC, stop.
std::vector<uint8_t> EncodeUecpFrame(const TUecpFrame& frame);

// What the reader found between a start and a stop byte.
enum class TUecpFrameStatus : uint8_t {
    Good,
    BadCrc,       // the checksum does not match
    BadLength,    // MFL disagrees with the bytes received, or too few for a frame
    BadStuffing,  // FD followed by anything but 00, 01 or 02
    TooLong,      // more than a frame can hold before its stop byte
};

struct TUecpFrameResult {
    TUecpFrameStatus Status = TUecpFrameStatus::Good;
    TUecpFrame Frame;  // whole when Good; else address and sequence as far as received
    bool HasHeader = false;  // address and sequence were received
};

// Reads frames from a byte stream cut anywhere: bytes before a start byte
// are skipped, a start byte inside a frame begins a new one (the broken one is
// reported as BadLength). It holds at most kUecpMaxFrameBytes.
class TUecpFrameReader {
  public:
    using TSink = std::function<void(const TUecpFrameResult&)>;

    void Feed(const uint8_t* bytes, size_t count, const TSink& sink);
    size_t HeldBytes() const { return Fields.size(); }

  private:
    void Keep(uint8_t b, const TSink& sink);
    void Finish(const TSink& sink);
    void Report(TUecpFrameStatus status, const TSink& sink);

    enum class TState : uint8_t { Outside, Inside, AfterEscape, Skipping };
    TState State = TState::Outside;
    std::vector<uint8_t> Fields;  // unstuffed, from ADD on; reserved once, never beyond
};

}  // namespace quorvel

#pragma once
// An RDS receiver for the tests, built from the broadcast standard alone: it
// takes a multiplex as the encoder writes it (float samples at 192 kHz) and
// gives back every group it received and the fields a radio would show.
//
// The 57 kHz carrier is recovered from the 19 kHz pilot (its third harmonic),
// the data channel is brought to baseband and low-passed, the symbol clock is
// taken from the pilot (16 pilot periods per bit) with its phase found by
// searching for the strongest biphase symbols, and the bits pass through
// differential decoding and block synchronisation by the offset words. There is
// no error correction: once in step, every block whose checkword fails counts
// as an error, so a clean signal must come back with zero bad blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

constexpr double kRdsSampleRate = 192000.0;

// The four block positions of a group; C' (version B) is position C.
enum TRdsBlockPosition : uint8_t { rbA = 0, rbB = 1, rbC = 2, rbD = 3 };

struct TRdsGroup {
    uint8_t Type = 0;     // 0 .. 15
    bool VersionB = false;
    std::array<uint16_t, 4> Blocks{};  // information words of A, B, C (or C'), D
    size_t StartSample = 0;            // where the group's first bit starts in the input
};

struct TRdsClockTime {
    uint32_t Mjd = 0;
    int Hour = 0, Minute = 0;
    int OffsetHalfHours = 0;  // signed
    size_t Sample = 0;        // start of the group that carried it
    bool operator==(const TRdsClockTime& o) const {
        return Mjd == o.Mjd && Hour == o.Hour && Minute == o.Minute &&
               OffsetHalfHours == o.OffsetHalfHours;
    }
};

// A name or text once every part of it has been received.
struct TRdsCompletedText {
    std::string Bytes;  // RDS table bytes; a RadioText without its end mark
    bool AbFlag = false;
    size_t Sample = 0;  // start of the group that completed it
};

// One 11A group's RadioText+ tags, as received (lengths in characters).
struct TRdsRtPlusTags {
    bool Toggle = false, Running = false;
    std::array<int, 2> Types{}, Starts{}, Lengths{};
    size_t Sample = 0;  // start of the group that carried them
    bool operator==(const TRdsRtPlusTags& o) const {
        return Toggle == o.Toggle && Running == o.Running && Types == o.Types &&
               Starts == o.Starts && Lengths == o.Lengths;
    }
};

struct TRdsDecoded {
    std::vector<TRdsGroup> Groups;  // groups whose four blocks all passed
    size_t GoodBlocks = 0;          // counted from block synchronisation on
    size_t BadBlocks = 0;
    size_t SyncSample = 0;          // where synchronisation was first found
    bool Synchronised = false;
    // The data channel's carrier against the pilot's third harmonic, both as
    // sines, in degrees from -90 to 90 (modulo 180: the sign of the data is
    // not known): 0 in phase, +-90 in quadrature.
    double CarrierPhaseDegrees = 0.0;

    // The latest value of each field (from groups 0A/0B, 2A/2B and 4A).
    std::optional<uint16_t> Pi;
    std::optional<uint8_t> Pty;
    bool Tp = false, Ta = false, MusicSpeech = false;
    std::array<std::optional<bool>, 4> DecoderInformation{};  // d0 .. d3 as received
    std::array<uint8_t, 8> Ps{};   // as received so far (segments not yet seen are 0)
    std::string Rt;                // latest text: bytes before the end mark (or all 64)
    bool RtAbFlag = false;
    std::vector<TRdsClockTime> Clocks;

    // Alternative frequencies (method A, 0A groups), MHz x 10: each list once
    // all its frequencies came; NoAf when the "no AF" code was received.
    std::vector<std::vector<int>> AfLists;
    bool NoAf = false;
    std::optional<uint8_t> Ecc;  // 1A variant 0
    // Open data applications announced in 3A groups: the AID for each
    // application group type (type x 2 + version, 0 .. 31).
    std::array<uint16_t, 32> OdaAids{};
    // RadioText+ from 11A groups once 3A has announced AID 0x4BD7 there: each
    // reading that differs from the one before.
    std::vector<TRdsRtPlusTags> RtPlus;
    size_t GroupTypeCounts[32] = {};  // type x 2 + version

    std::vector<TRdsCompletedText> ServiceNames;  // each name once all four segments came
    std::vector<TRdsCompletedText> RadioTexts;    // each text once all its segments came

    // The stereo bit of the decoder information (d0, segment address 3).
    std::optional<bool> Stereo() const { return DecoderInformation[0]; }
    std::string PsText() const { return std::string(Ps.begin(), Ps.end()); }
};

// Decodes `frames` samples taken every `stride` floats from `samples`
// (stride 2 reads one channel of the encoder's interleaved stereo output).
TRdsDecoded DecodeRds(const float* samples, size_t frames, size_t stride = 1);
inline TRdsDecoded DecodeRds(const std::vector<float>& mono) {
    return DecodeRds(mono.data(), mono.size(), 1);
}

// The 10-bit checkword of a block: the information word's remainder by the
// generator polynomial, plus the offset word of its position (for the tests
// that build their own bit streams).
uint16_t RdsCheckword(uint16_t information, uint16_t offsetWord);

constexpr uint16_t kRdsOffsetA = 0x0FC;
constexpr uint16_t kRdsOffsetB = 0x198;
constexpr uint16_t kRdsOffsetC = 0x168;
constexpr uint16_t kRdsOffsetCPrime = 0x350;
constexpr uint16_t kRdsOffsetD = 0x1B4;

}  // namespace quorvel::test

#pragma once
// What the user sets for the RDS data stream, in one record that the window,
// the settings file and both tools share, and the one reading of each value
// from text, so that a PI, a programme type or a level means the same wherever
// it is typed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// RadioText+ (the open data application with AID 0x4BD7): tags that point at
// parts of the RadioText on air, so that a receiver can show artist and title
// apart. Off, nothing is announced; Tags sends the tags as set; FromText reads
// them from a text of the form "ARTIST - TITLE" whenever the text changes.
enum class TRdsRtPlusMode : uint8_t { Off, Tags, FromText };

// One tag: a content type (1 item title, 4 item artist, 0 none) and the
// characters of the RadioText it covers, counted from 0.
struct TRdsRtPlusTag {
    uint8_t Type = 0;
    uint8_t Start = 0;
    uint8_t Length = 0;  // characters; 0 with type 0
    bool operator==(const TRdsRtPlusTag&) const = default;
};

struct TRdsSettings {
    bool On = false;      // the tools' --rds-pi turns it on
    uint16_t Pi = 0;      // programme identification
    std::string Ps;       // programme service name, UTF-8 as typed (8 shown)
    std::string Rt;       // RadioText, UTF-8 as typed (64 shown)
    std::string RtFile;   // when set, the RadioText follows this file instead of Rt
    int Pty = 0;          // programme type 0 .. 31
    bool Tp = false;      // traffic programme
    bool Ta = false;      // traffic announcement
    bool Ct = false;      // clock time once a minute
    int LevelTenths = kDefaultLevelTenths;  // percent of full scale x 10: 0 .. 100
    // Alternative frequencies of the same programme, MHz x 10 (876 .. 1079),
    // sent as one method-A list; empty: "no AF", as before there was a list.
    std::vector<int> AfTenths;
    uint8_t Ecc = 0;  // extended country code; 0: no 1A group at all
    TRdsRtPlusMode RtPlus = TRdsRtPlusMode::Off;
    std::array<TRdsRtPlusTag, 2> RtPlusTags{};  // for TRdsRtPlusMode::Tags

    static constexpr int kDefaultLevelTenths = 40;  // 4 %: about 3 kHz of 75 kHz deviation
    static constexpr int kMaxLevelTenths = 100;
    static constexpr size_t kMaxAlternativeFrequencies = 25;  // what one method-A list holds
    static constexpr int kLowestAfTenths = 876, kHighestAfTenths = 1079;

    bool operator==(const TRdsSettings&) const = default;
};

// The subcarrier's peak amplitude for a level: percent of full scale.
constexpr float RdsLevelFromTenths(int tenths) {
    return static_cast<float>(tenths) / 1000.0f;
}
constexpr double RdsLevelPercentFromTenths(int tenths) {
    return tenths / 10.0;
}

// Each reader takes the text as typed and gives the value, or false with a
// one-line reason that names what is accepted.
// PI: 1 to 4 hexadecimal digits, with or without "0x".
bool ParseRdsPi(const std::string& text, uint16_t& pi, std::string& error);
// PTY: a whole number 0 .. 31.
bool ParseRdsPty(const std::string& text, int& pty, std::string& error);
// Level: a percentage 0 .. 10 with at most one decimal, as the 38 kHz level is written.
bool ParseRdsLevelPercent(const std::string& text, int& tenths, std::string& error);

// The longest texts RDS carries: a programme service name of 8 characters and
// a RadioText of 64. A longer text is refused, never cut without a word.
constexpr int kRdsPsMaxCharacters = 8;
constexpr int kRdsRtMaxCharacters = 64;
// The characters RDS sends for a text typed in UTF-8 (one per character).
int RdsCharacterCount(const std::string& utf8);
// PS and RadioText as typed: false with a one-line reason when they are longer
// than RDS carries.
bool CheckRdsPs(const std::string& text, std::string& error);
bool CheckRdsRt(const std::string& text, std::string& error);
// AF list: frequencies in MHz with at most one decimal, 87.6 .. 107.9,
// separated by commas or blanks, at most 25; an empty text is no list.
bool ParseRdsAfList(const std::string& text, std::vector<int>& tenths, std::string& error);
std::string RdsAfListText(const std::vector<int>& tenths);  // "87.6,104.7"
// ECC: 1 or 2 hexadecimal digits, with or without "0x" (0 sends none).
bool ParseRdsEcc(const std::string& text, uint8_t& ecc, std::string& error);
std::string RdsEccText(uint8_t ecc);  // "E0"; "0" for none

// The PI as the settings file and the dialog write it: four upper-case hex digits.
std::string RdsPiText(uint16_t pi);

// The command-line options both tools share. TakesRdsOption: whether `option`
// is one of them and whether it needs a value. ApplyRdsOption sets it (value
// ignored for a flag); false with a one-line reason.
enum class TRdsOptionKind { NotRds, Flag, WithValue };
TRdsOptionKind RdsOptionKind(const std::string& option);
bool ApplyRdsOption(const std::string& option, const std::string& value, TRdsSettings& settings,
                    std::string& error);

// The lines both tools' --help print for the options above.
extern const char* const kRdsOptionsUsage;

}  // namespace quorvel

#pragma once
// What the user sets for the RDS data stream, in one record that the window,
// the settings file and both tools share, and the one reading of each value
// from text, so that a PI, a programme type or a level means the same wherever
// it is typed.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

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

    static constexpr int kDefaultLevelTenths = 40;  // 4 %: about 3 kHz of 75 kHz deviation
    static constexpr int kMaxLevelTenths = 100;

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

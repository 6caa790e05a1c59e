#pragma once
// The line commands a playout system sends, one a line: NAME=VALUE, the name
// in any case, the value as typed. Each is answered "OK", or "NO " and the
// reason; a change goes on air at the next group.
//
//   PI=C201          PS=QUORVEL          RT=Artist - Title    PTY=10
//   TP=1  TA=ON      CT=0                RDS=ON | OFF         LEVEL=4.5
//   AF=98.1,104.7    ECC=E0
//   RTPLUS=OFF | TEXT | TYPE,START,LENGTH[,TYPE,START,LENGTH]   (or RT+=...)
//   ?                what is on air, as one line after "OK "
//
// RT takes the place of a RadioText file the settings name and drops tags set
// by hand, which belong to the text before (send RTPLUS after RT). RTPLUS=TEXT tags
// artist and title of an "ARTIST - TITLE" text; tags by hand count
// characters of the RadioText on air from 0 and must lie inside it.

#include <string>
#include <string_view>

#include "control/RdsControlTarget.h"

namespace quorvel {

// The answer to one line (without its end); an empty or blank line gets none ("").
std::string RunLineCommand(std::string_view line, TRdsControlTarget& target);

// What is on air, as the query answers it (after "OK ").
std::string RdsOnAirLine(const TRdsSettings& settings);

}  // namespace quorvel

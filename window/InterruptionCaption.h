#pragma once
// What the main window tells about the stream's interruptions since the user
// pressed Start: an automatic restart or a backlog removed at once is a gap the
// listeners heard, so the window shows how many there were and when the last one
// came, without the service panel.

#include <cstdint>
#include <string>

namespace quorvel {

// A local time of day, to the second.
struct TClockTime {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// "No interruption" while the stream ran clean, else "1 interruption, last
// 14:03:21" or "1,234 interruptions, last 09:05:07": the count with the user's
// digit-group separator (empty: no grouping), the time on the 24-hour clock.
std::string InterruptionCaption(uint64_t interruptions, const TClockTime& last,
                                const std::string& groupSeparator);

}  // namespace quorvel

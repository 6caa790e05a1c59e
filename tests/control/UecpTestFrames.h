#pragma once
// Frames for the UECP tests, written as hex the way a playout system's log
// shows them, and read back into bytes.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::test {

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

inline std::vector<uint8_t> Concatenated(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whole frames, their CRCs worked out apart from the code under test.
// PS "QUORVEL " to data set 0, service 0, sequence 1.
const std::string kPsFrame = "FE 00 00 01 0B 02 00 00 51 55 4F 52 56 45 4C 20 63 C2 FF";
// RT "Hello World!", replacing the buffer, A/B flag turned, sequence 2.
const std::string kRtFrame =
    "FE 00 00 02 11 0A 00 00 0D 01 48 65 6C 6C 6F 20 57 6F 72 6C 64 21 E4 3C FF";
// PI C201, outside any sequence.
const std::string kPiFrame = "FE 00 00 00 05 01 00 00 C2 01 6E CA FF";
// Communication mode 1 (acknowledged), site 1, encoder 1, sequence 7.
const std::string kModeFrame = "FE 00 41 07 02 2C 01 26 31 FF";

}  // namespace quorvel::test

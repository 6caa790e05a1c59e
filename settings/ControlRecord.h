#pragma once
// The network servers as the settings file keeps them (section "Control"):
// the RDS control server and the read-only status endpoint. A port, an
// address to listen on and a list of peers are read here, once, for the
// window and quorvel-run alike; quorvel-run's --control-* and --status-*
// options go through the same readers, so a value means the same wherever
// it is written.
//
// Both servers are off unless a port is given, and listen on the loopback
// address unless another is named: nothing is reachable from elsewhere by
// accident.

#include <cstdint>
#include <optional>
#include <string>

#include "control/ControlServer.h"
#include "settings/ProfileFile.h"

namespace quorvel {

struct TControlRecord {
    uint16_t Port = 0;  // the RDS control server's TCP and UDP port; 0: off
    std::string Address = "127.0.0.1";
    std::string Allow = "127.0.0.1, ::1";
    uint16_t StatusPort = 0;  // the status endpoint's TCP port; 0: off
    std::string StatusAddress = "127.0.0.1";

    bool ControlOn() const { return Port != 0; }
    bool StatusOn() const { return StatusPort != 0; }
    bool operator==(const TControlRecord&) const = default;
};

// A port in decimal, 1 to 65535, or 0 where `zeroIsOff` (the file's way of
// saying "off"); nullopt with one clause in `problem` otherwise, such as
// "'70000' is no port (1 to 65535, 0 for off)".
std::optional<uint16_t> ParsePortSetting(const std::string& text, bool zeroIsOff,
                                         std::string& problem);
// An IPv4 or IPv6 address in numbers (names are not looked up); false with
// one clause in `problem`.
bool CheckListenAddress(const std::string& text, std::string& problem);
// Addresses with optional prefix lengths, separated by commas or blanks, as
// the control server's allow-list takes them; false with one clause in `problem`.
bool CheckAllowList(const std::string& text, std::string& problem);

// The file's "Control" section over `defaults`: a missing or empty key keeps
// the default. Keys: Port, Address, Allow (the control server), StatusPort,
// StatusAddress (the status endpoint). Each value present but unreadable keeps
// the default and adds a clause naming the key to `problem` (clauses joined
// by "; "; left as it was when all is well).
TControlRecord ReadControlRecord(const TProfileFile& file, const TControlRecord& defaults,
                                 std::string& problem);

// Writes only the keys whose values differ from `asRead` (what
// ReadControlRecord gave), so a file without the section stays so and a
// value the reader refused stays as written until it is set. True when
// every write went through.
bool WriteControlRecordChanges(TProfileFile& file, const TControlRecord& record,
                               const TControlRecord& asRead);

// What the control server is opened with.
TControlServerSettings ControlServerSettingsOf(const TControlRecord& record);

}  // namespace quorvel

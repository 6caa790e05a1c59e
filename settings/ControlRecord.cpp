/*
 * Moves the "Control" section between the settings file and a TControlRecord, refusing single
 * values without giving up the rest. ReadControlRecord starts from the defaults and lets a key's
 * reader overwrite its field only once the check has passed; the refusals gather in one text.
 * WriteControlRecordChanges goes the other way and needs the record as it was read, to tell edited
 * fields from untouched ones. The checkers keep no state, so they serve text from any source.
 */
#include "settings/ControlRecord.h"

#include <sys/socket.h>

#include "control/PeerAllowList.h"
#include "control/Sockets.h"
#include "settings/PrintableText.h"

namespace quorvel {

namespace {

const char* const kSection = "Control";

void AddClause(std::string& problem, const std::string& clause) {
    if (!problem.empty())
        problem += "; ";
    problem += clause;
}

}  // namespace

std::optional<uint16_t> ParsePortSetting(const std::string& text, bool zeroIsOff,
                                         std::string& problem) {
    // Decimal digits only: "0x1F90" or "+80" in a port is more likely a slip
    // than a wish, and a port of another reading would listen somewhere else.
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    // The five-digit cap keeps std::stol from throwing: the largest number it can meet is 99999.
    // The -1 lies below both lower bounds, so refused text falls through to the message.
    const long number = digits ? std::stol(text) : -1;
    // The range is tested before the cast, which would turn 70000 into 4464.
    if (number >= (zeroIsOff ? 0 : 1) && number <= 65535)
        return static_cast<uint16_t>(number);
    // This replaces what `problem` held, where AddClause appends; ReadControlRecord therefore
    // hands in a fresh string for each key.
    problem = "'" + PrintableText(text) + "' is no port (1 to 65535" +
              (zeroIsOff ? ", 0 for off)" : ")");
    return std::nullopt;
}

bool CheckListenAddress(const std::string& text, std::string& problem) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // The parsed address is dropped: only the verdict counts, and callers keep the text.
    if (ParseAddress(text, 0, address, length))
        return true;
    problem = "'" + PrintableText(text) + "' is no IPv4 or IPv6 address";
    return false;
}

bool CheckAllowList(const std::string& text, std::string& problem) {
    TPeerAllowList list;
    return list.Parse(text, problem);
}

TControlRecord ReadControlRecord(const TProfileFile& file, const TControlRecord& defaults,
                                 std::string& problem) {
    TControlRecord record = defaults;
    // Each key: its text when present and not empty, and a clause when the
    // reader refuses it.
    const auto read = [&](const char* key, auto take) {
        const std::optional<std::string> text = file.ReadValue(kSection, key);
        if (!text || text->empty())
            return;
        std::string why;
        if (!take(*text, why))
            AddClause(problem, std::string("[Control] ") + key + ": " + why);
    };
    const auto port = [](uint16_t& target) {
        // The returned closure refers to the field itself, so it must run while `record` lives;
        // `read` calls it at once.
        return [&target](const std::string& text, std::string& why) {
            const std::optional<uint16_t> number = ParsePortSetting(text, true, why);
            if (number)
                target = *number;
            return number.has_value();
        };
    };
    const auto address = [](std::string& target) {
        return [&target](const std::string& text, std::string& why) {
            if (!CheckListenAddress(text, why))
                return false;
            target = text;
            return true;
        };
    };
    read("Port", port(record.Port));
    read("Address", address(record.Address));
    read("Allow", [&](const std::string& text, std::string& why) {
        if (!CheckAllowList(text, why))
            return false;
        record.Allow = text;
        return true;
    });
    read("StatusPort", port(record.StatusPort));
    read("StatusAddress", address(record.StatusAddress));
    return record;
}

bool WriteControlRecordChanges(TProfileFile& file, const TControlRecord& record,
                               const TControlRecord& asRead) {
    const auto port = [&](const char* key, uint16_t value, uint16_t before) {
        // An unchanged value counts as success without touching the file.
        return value == before || file.WriteInteger(kSection, key, value);
    };
    const auto text = [&](const char* key, const std::string& value, const std::string& before) {
        return value == before || file.WriteString(kSection, key, value);
    };
    // The first failed write ends the chain: later keys are not tried, and earlier ones stay
    // written.
    return port("Port", record.Port, asRead.Port) &&
           text("Address", record.Address, asRead.Address) &&
           text("Allow", record.Allow, asRead.Allow) &&
           port("StatusPort", record.StatusPort, asRead.StatusPort) &&
           text("StatusAddress", record.StatusAddress, asRead.StatusAddress);
}

// The status fields stay behind, and port 0 is copied like any other; ControlOn() tells whether
// the server is wanted.
TControlServerSettings ControlServerSettingsOf(const TControlRecord& record) {
    TControlServerSettings settings;
    settings.Port = record.Port;
    settings.Address = record.Address;
    settings.AllowedPeers = record.Allow;
    return settings;
}

}  // namespace quorvel

#include "control/PeerAllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace quorvel {

namespace {

bool ParseEntry(const std::string& item, bool& v6, std::array<uint8_t, 16>& address, int& bits) {
    const size_t slash = item.find('/');
    const std::string host = item.substr(0, slash);
    if (inet_pton(AF_INET, host.c_str(), address.data()) == 1) {
        v6 = false;
        bits = 32;
    } else if (inet_pton(AF_INET6, host.c_str(), address.data()) == 1) {
        v6 = true;
        bits = 128;
    } else {
        return false;
    }
    if (slash == std::string::npos)
        return true;
    const std::string prefix = item.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 3 ||
        prefix.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int wanted = std::stoi(prefix);
    if (wanted > bits)
        return false;
    bits = wanted;
    return true;
}

}  // namespace

bool TPeerAllowList::Parse(const std::string& text, std::string& error) {
    std::vector<TEntry> entries;
    std::string item;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c != ',' && c != ' ' && c != '\t') {
            item += c;
            continue;
        }
        if (item.empty())
            continue;
        TEntry entry;
        if (!ParseEntry(item, entry.V6, entry.Address, entry.PrefixBits)) {
            error = "'" + item + "' is no peer address (such as 127.0.0.1, 10.0.0.0/8 or ::1)";
            return false;
        }
        entries.push_back(entry);
        item.clear();
    }
    Entries = std::move(entries);
    return true;
}

bool TPeerAllowList::Matches(const TEntry& entry, bool v6, const uint8_t* address) {
    if (entry.V6 != v6)
        return false;
    const int whole = entry.PrefixBits / 8, rest = entry.PrefixBits % 8;
    if (std::memcmp(entry.Address.data(), address, static_cast<size_t>(whole)) != 0)
        return false;
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (entry.Address[whole] & mask) == (address[whole] & mask);
}

bool TPeerAllowList::Allows(const sockaddr_storage& peer) const {
    bool v6 = false;
    const uint8_t* address = nullptr;
    if (peer.ss_family == AF_INET) {
        address = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        address = reinterpret_cast<const uint8_t*>(&in6);
        v6 = !IN6_IS_ADDR_V4MAPPED(&in6);
        if (!v6)
            address += 12;
    } else {
        return false;
    }
    for (const TEntry& entry : Entries)
        if (Matches(entry, v6, address))
            return true;
    return false;
}

}  // namespace quorvel

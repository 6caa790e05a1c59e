#pragma once
// The peers a control server answers: addresses, each alone or with a prefix
// length ("192.168.1.0/24", "::1"), IPv4 and IPv6. An IPv4 peer that reaches
// an IPv6 socket (::ffff:a.b.c.d) is matched as the IPv4 address it is.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace quorvel {

class TPeerAllowList {
  public:
    // A list separated by commas or blanks; false with one line in `error`
    // naming the entry that is no address.
    bool Parse(const std::string& text, std::string& error);
    bool Allows(const sockaddr_storage& peer) const;
    bool Empty() const { return Entries.empty(); }

  private:
    struct TEntry {
        bool V6 = false;
        std::array<uint8_t, 16> Address{};
        int PrefixBits = 0;
    };
    static bool Matches(const TEntry& entry, bool v6, const uint8_t* address);
    std::vector<TEntry> Entries;
};

}  // namespace quorvel

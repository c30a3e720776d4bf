#pragma once
// Addresses and networks a service is open to, as the user writes them:
// "192.168.1.0/24, 10.0.0.5 fd00::/8 ::1", split at commas and blanks. An
// address without a prefix length is that one address. IPv4 addresses and
// their IPv4-mapped IPv6 form (::ffff:a.b.c.d, as dual-stack sockets and `ss`
// show IPv4 clients) are one and the same, in entries and in clients alike:
// every address is held in its IPv6 form.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

class tAddressList {
public:
    // The list of `text`. A blank text is the list that allows everyone; a
    // text with any entry that is neither an address nor a network, or with
    // separators alone, allows nobody, and `bad` names each such entry (a
    // list of separators alone gives the text itself).
    static tAddressList Parse(std::string_view text, std::vector<std::string>& bad);

    bool AllowsEveryone() const { return m_everyone; }
    // True when `address` (AF_INET or AF_INET6) lies in one of the networks.
    bool Allows(const sockaddr* address) const;

private:
    struct tNetwork {
        std::array<uint8_t, 16> bytes{};  // the IPv6 form of the address
        int prefix = 0;                   // bits that must match, of 128
    };
    static bool Matches(const tNetwork& network, const uint8_t* bytes);

    bool m_everyone = true;
    std::vector<tNetwork> m_networks;
};

}  // namespace cx

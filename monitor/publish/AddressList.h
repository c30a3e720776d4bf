#pragma once
// Addresses and networks a service is open to, as the user writes them:
// "192.168.1.0/24, 10.0.0.5 fd00::/8 ::1", split at commas and blanks. An
// address without a prefix length is that one address. IPv4 clients that
// reach an IPv6 socket (::ffff:a.b.c.d) count as their IPv4 address.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

class tAddressList {
public:
    // The list of `text`; an empty text is the list that allows everyone.
    // Nothing, with `error` naming the first entry that is neither an
    // address nor a network, when one is not.
    static std::optional<tAddressList> Parse(std::string_view text, std::string& error);

    bool AllowsEveryone() const { return m_everyone; }
    // True when `address` (AF_INET or AF_INET6) lies in one of the networks.
    bool Allows(const sockaddr* address) const;

private:
    struct tNetwork {
        int family = 0;                   // AF_INET or AF_INET6
        std::array<uint8_t, 16> bytes{};  // the address, 4 or 16 bytes used
        int prefix = 0;                   // bits that must match
    };
    static bool Matches(const tNetwork& network, int family, const uint8_t* bytes);

    bool m_everyone = true;
    std::vector<tNetwork> m_networks;
};

}  // namespace cx

#include "monitor/publish/AddressList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace cx {

std::optional<tAddressList> tAddressList::Parse(std::string_view text, std::string& error) {
    tAddressList list;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" ,\t\r\n", at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(text.find_first_of(" ,\t\r\n", start), text.size());
        const std::string entry(text.substr(start, end - start));
        at = end;
        tNetwork network;
        const size_t slash = entry.find('/');
        std::string address = entry.substr(0, slash);
        if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        int bits = 0;
        if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
            network.family = AF_INET;
            bits = 32;
        } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
            network.family = AF_INET6;
            bits = 128;
        } else {
            error = entry;
            return std::nullopt;
        }
        network.prefix = bits;
        if (slash != std::string::npos) {
            const std::string_view length = std::string_view(entry).substr(slash + 1);
            const auto [stop, code] =
                std::from_chars(length.data(), length.data() + length.size(), network.prefix);
            if (length.empty() || code != std::errc() || stop != length.data() + length.size() ||
                network.prefix < 0 || network.prefix > bits) {
                error = entry;
                return std::nullopt;
            }
        }
        list.m_networks.push_back(network);
        list.m_everyone = false;
    }
    return list;
}

bool tAddressList::Matches(const tNetwork& network, int family, const uint8_t* bytes) {
    if (network.family != family) return false;
    const int whole = network.prefix / 8;
    if (std::memcmp(network.bytes.data(), bytes, size_t(whole)) != 0) return false;
    const int rest = network.prefix % 8;
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (network.bytes[size_t(whole)] & mask) == (bytes[whole] & mask);
}

bool tAddressList::Allows(const sockaddr* address) const {
    if (m_everyone) return true;
    if (address == nullptr) return false;
    int family = address->sa_family;
    const uint8_t* bytes = nullptr;
    if (family == AF_INET) {
        bytes = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        bytes = six.s6_addr;
        // An IPv4 client on a dual-stack socket.
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            family = AF_INET;
            bytes += 12;
        }
    } else {
        return false;
    }
    for (const tNetwork& network : m_networks) {
        if (Matches(network, family, bytes)) return true;
    }
    return false;
}

}  // namespace cx

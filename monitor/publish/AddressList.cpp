/*
 * Parses the user's list of allowed addresses and networks and tests client socket addresses
 * against it. Each entry and each client is turned into a 16-byte IPv6 form, with IPv4 mapped into
 * ::ffff:0:0/96, so one prefix test covers both families. A blank text leaves m_everyone on. Any
 * bad entry empties the network list, so a mistyped list allows no one rather than too many.
 */
#include "monitor/publish/AddressList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace cx {

namespace {

constexpr std::string_view kSeparators = " ,\t\r\n";
// An IPv4 address sits in the last 4 bytes of ::ffff:0:0/96.
constexpr int kMappedPrefix = 96;

// The bytes are 0 to 9 zero, 10 and 11 0xFF, and the last four the IPv4 address, which in_addr
// already holds in network order.
std::array<uint8_t, 16> MappedBytes(const in_addr& four) {
    std::array<uint8_t, 16> bytes{};
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, &four, 4);
    return bytes;
}

}  // namespace

tAddressList tAddressList::Parse(std::string_view text, std::vector<std::string>& bad) {
    tAddressList list;
    bad.clear();
    // Only blanks: m_everyone stays true and the list allows everyone.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return list;
    list.m_everyone = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(kSeparators, at);
        if (start == std::string_view::npos) break;
        // find_first_of returns npos at the last entry, and min turns that into the text's end.
        const size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
        const std::string entry(text.substr(start, end - start));
        at = end;
        const size_t slash = entry.find('/');
        std::string address = entry.substr(0, slash);
        // Brackets are stripped only around something inside them, so "[]" stays as it is and
        // fails to parse.
        if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        tNetwork network;
        int bits = 0, offset = 0;
        in_addr four{};
        if (inet_pton(AF_INET, address.c_str(), &four) == 1) {
            network.bytes = MappedBytes(four);
            bits = 32;
            offset = kMappedPrefix;
        } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
            bits = 128;
        } else {
            bad.push_back(entry);
            continue;
        }
        int prefix = bits;
        if (slash != std::string::npos) {
            const std::string_view length = std::string_view(entry).substr(slash + 1);
            const auto [stop, code] =
                std::from_chars(length.data(), length.data() + length.size(), prefix);
            if (length.empty() || code != std::errc() || stop != length.data() + length.size() ||
                prefix < 0 || prefix > bits) {
                bad.push_back(entry);
                continue;
            }
        }
        network.prefix = prefix + offset;
        list.m_networks.push_back(network);
    }
    // Commas alone name nothing: the list is a mistake, not a wish to open
    // the service to everyone.
    if (list.m_networks.empty() && bad.empty()) bad.emplace_back(text);
    if (!bad.empty()) list.m_networks.clear();
    return list;
}

bool tAddressList::Matches(const tNetwork& network, const uint8_t* bytes) {
    // Whole prefix bytes are compared first, then the top `rest` bits of the next byte. A prefix
    // of 121 compares 15 bytes and then masks the 16th with 0x80. A prefix of 0 compares nothing
    // and matches every address.
    const int whole = network.prefix / 8;
    if (std::memcmp(network.bytes.data(), bytes, size_t(whole)) != 0) return false;
    const int rest = network.prefix % 8;
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (network.bytes[size_t(whole)] & mask) == (bytes[whole] & mask);
}

bool tAddressList::Allows(const sockaddr* address) const {
    // The everyone test comes before the null test, so an open list allows even a null address.
    if (m_everyone) return true;
    if (address == nullptr) return false;
    std::array<uint8_t, 16> bytes{};
    if (address->sa_family == AF_INET) {
        // An IPv4 client is mapped like an IPv4 entry, so it matches both "a.b.c.d" entries and
        // "::ffff:a.b.c.d" entries.
        bytes = MappedBytes(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        std::memcpy(bytes.data(), reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr,
                    16);
    } else {
        return false;
    }
    for (const tNetwork& network : m_networks) {
        if (Matches(network, bytes.data())) return true;
    }
    return false;
}

}  // namespace cx

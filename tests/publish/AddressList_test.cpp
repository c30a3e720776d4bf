// The doorway's allow list as the user writes it, against client addresses
// as sockets give them (IPv4, IPv6, and IPv4 mapped into IPv6).
#include "monitor/publish/AddressList.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace cx {
namespace {

// A client address as accept() gives it.
sockaddr_storage Client(const std::string& text) {
    // The storage is large enough for either family, and both views alias the same zeroed bytes.
    // Only the family and address of the matching view are set; the port stays zero.
    sockaddr_storage storage{};
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text.c_str(), &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &six->sin6_addr), 1) << text;
        six->sin6_family = AF_INET6;
    }
    return storage;
}

TEST(AddressList, EntriesMatchClientsInEitherFormOfAnIPv4Address) {
    struct tCase {
        const char* list;
        std::vector<std::string> allowed, refused;
    };
    const tCase cases[] = {
        {"192.168.1.0/24, 10.0.0.5 fd00::/8",
         {"192.168.1.7", "::ffff:192.168.1.7", "10.0.0.5", "fd12::1"},
         {"192.168.2.1", "10.0.0.6", "fe80::1", "::1"}},
        // Mapped entries: one address, the whole IPv4 space, a mapped network.
        {"::ffff:127.0.0.2", {"127.0.0.2", "::ffff:127.0.0.2"}, {"127.0.0.1", "::1"}},
        {"::ffff:0:0/96", {"127.0.0.1", "8.8.8.8", "::ffff:10.1.2.3"}, {"::1", "2001:db8::1"}},
        {"[::ffff:10.0.0.0]/104", {"10.200.0.1"}, {"11.0.0.1"}},
        {"127.0.0.0/31", {"127.0.0.1", "::ffff:127.0.0.0"}, {"127.0.0.2"}},
        {"0.0.0.0/0", {"1.2.3.4", "::ffff:1.2.3.4"}, {"::1"}},
        {"::/0", {"::1", "1.2.3.4"}, {}},
        {"", {"1.2.3.4", "::1"}, {}},
        {" \t", {"1.2.3.4", "::1"}, {}},
    };
    for (const tCase& c : cases) {
        std::vector<std::string> bad;
        const tAddressList list = tAddressList::Parse(c.list, bad);
        // Every list in this table is well formed, so no entry may be reported.
        EXPECT_TRUE(bad.empty()) << c.list;
        for (const std::string& client : c.allowed) {
            const sockaddr_storage address = Client(client);
            EXPECT_TRUE(list.Allows(reinterpret_cast<const sockaddr*>(&address)))
                << c.list << " / " << client;
        }
        for (const std::string& client : c.refused) {
            const sockaddr_storage address = Client(client);
            EXPECT_FALSE(list.Allows(reinterpret_cast<const sockaddr*>(&address)))
                << c.list << " / " << client;
        }
    }
}

TEST(AddressList, ListsThatNameNothingUsableAllowNobodyAndNameTheirMistakes) {
    struct tCase {
        const char* list;
        std::vector<std::string> bad;
    };
    // A list made only of separators is reported whole as one bad entry, while "  ;" reports just
    // ";". The short IPv4 form "127.1", zone suffixes, host names and out-of-range or missing
    // prefix lengths are all refused.
    const tCase cases[] = {
        {",", {","}},
        {" , ,", {" , ,"}},
        {"  ;", {";"}},
        {"127.1", {"127.1"}},
        {"10.0.0.1 127.0.0.1/33, ::1%lo localhost", {"127.0.0.1/33", "::1%lo", "localhost"}},
        {"::1/129 10.0.0.0/ 10.0.0.0/x", {"::1/129", "10.0.0.0/", "10.0.0.0/x"}},
    };
    for (const tCase& c : cases) {
        std::vector<std::string> bad;
        const tAddressList list = tAddressList::Parse(c.list, bad);
        EXPECT_EQ(bad, c.bad) << c.list;
        // Unlike an empty list, a list with a rejected entry never falls back to allowing
        // everyone.
        EXPECT_FALSE(list.AllowsEveryone()) << c.list;
        // Not even the good entries of a list with a mistake in it.
        for (const char* client : {"10.0.0.1", "127.0.0.1", "::1"}) {
            const sockaddr_storage address = Client(client);
            EXPECT_FALSE(list.Allows(reinterpret_cast<const sockaddr*>(&address)))
                << c.list << " / " << client;
        }
    }
}

}  // namespace
}  // namespace cx

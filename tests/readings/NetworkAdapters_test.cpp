/*
 * Tests how network interfaces are read into monitor rows and four counter slots. Rows come from
 * hand-built tInterfaceRow lists fed to ApplyInterfaceTable, or from fake /sys/class/net trees
 * that ReadInterfaceTable reads. Addresses come from the lambda handed to tNetworkSource. Bindings
 * live in settings.macNet and nameNet and persist across calls on one harness. Counters are
 * kilobytes, extended past 32-bit wraps by ExtendCounter, and h.rs.passCounter is advanced by hand
 * before a later call.
 */
#include "readings/NetworkAdapters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>
#include <string>
#include <vector>

#include "SystemReaderHarness.h"

namespace cx {
namespace {

using test::tSystemReaderHarness;

// Builds a row that is up, physical and has an address, so by default it may bind a free slot. The
// EXPECT_TRUE fails the calling test if the MAC text does not parse.
tInterfaceRow Row(std::string name, uint32_t index, std::string_view mac, uint32_t in, uint32_t out,
                  uint32_t lastChange = 1) {
    tInterfaceRow row;
    row.name = std::move(name);
    row.index = index;
    EXPECT_TRUE(ParseMacAddress(mac, row.mac, row.macLength));
    row.inOctets = in;
    row.outOctets = out;
    row.lastChange = lastChange;
    row.ipText = "192.168.  1. 10";
    row.up = true;
    row.physical = true;
    row.hasAddress = true;
    return row;
}

// Puts the kNoValue32 marker in all four in/out slots, so a test can tell a slot that was never
// written from one that read 0.
void ClearNetSlots(tReadingSet& rs) {
    for (int j = 0; j < 4; ++j) rs.sample.NetIn[j] = rs.sample.NetOut[j] = kNoValue32;
}

// Shows the text forms: a MAC length of 0 prints six zero bytes, and a length of 9 is cut to 8
// bytes. Each IPv4 octet is padded to three characters.
TEST(NetworkAdaptersTest, TextForms) {
    const uint8_t mac[] = {0x00, 0x1a, 0x2B, 0xff, 0x10, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(MacToText(mac, 0), "00-00-00-00-00-00");
    EXPECT_EQ(MacToText(mac, 6), "00-1A-2B-FF-10-01");
    EXPECT_EQ(MacToText(mac, 9), "00-1A-2B-FF-10-01-02-03");  // at most 8 bytes
    EXPECT_EQ(IPToText({192, 168, 1, 10}), "192.168.  1. 10");
    EXPECT_EQ(IPToText({0, 0, 0, 0}), "  0.  0.  0.  0");

    std::array<uint8_t, 8> bytes{};
    size_t length = 99;
    // Single-digit groups are accepted and padded ("c" gives 0C), a trailing newline is ignored,
    // and empty text parses as a MAC of length 0. A non-hex or empty group fails.
    ASSERT_TRUE(ParseMacAddress("aa:0b:c:dd:ee:ff\n", bytes, length));
    EXPECT_EQ(MacToText(bytes.data(), length), "AA-0B-0C-DD-EE-FF");
    ASSERT_TRUE(ParseMacAddress("", bytes, length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(ParseMacAddress("aa:zz", bytes, length));
    EXPECT_FALSE(ParseMacAddress("aa::bb", bytes, length));
}

// The accumulated value is in KB, so the 32-bit octet counter spans 4194304 KB. The result keeps
// the accumulated multiples of 4194304 and takes the low part from octets/1024, adding one more
// span when that low part fell below the old one. For example, 5000000 = 4194304 + 805696 and 10
// KB is below 805696, so the result is 2 × 4194304 + 10 = 8388618.
TEST(NetworkAdaptersTest, CounterExtensionFollowsTheTotalAcrossWraps) {
    struct tCase {
        const char* what;
        int32_t accumulated;
        uint32_t octets;
        int32_t expected;
    };
    const tCase cases[] = {
        {"steady growth", 100, 200 * 1024, 200},
        {"wrap from just below 4 GB", 4194303, 1024, 4194305},
        {"above 4 GB, no wrap", 5000000, 805700u * 1024, 5000004},
        {"above 4 GB, wrapped", 5000000, 10 * 1024, 8388618},
        {"started from a marker replaced by 0", 0, 4096, 4},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(ExtendCounter(c.accumulated, c.octets), c.expected) << c.what;
}

// The loopback still appears in netMon, but only eth0 takes a free slot. Its 10 << 20 bytes give
// 10240 KB in NetIn[0].
TEST(NetworkAdaptersTest, FirstPassBindsAFreeSlotButNeverTheLoopback) {
    tSystemReaderHarness h;
    ClearNetSlots(h.rs);
    std::vector<tInterfaceRow> rows{Row("lo", 1, "00:00:00:00:00:00", 1u << 20, 1u << 20),
                                    Row("eth0", 2, "52:54:00:12:34:56", 10 << 20, 3 << 20)};
    rows[0].ipText = "127.  0.  0.  1";
    tNetworkSource::ApplyInterfaceTable(rows, h.context);

    ASSERT_EQ(h.rs.netMon.size(), 2u);
    EXPECT_EQ(h.rs.netMon[0].macText, "00-00-00-00-00-00");
    EXPECT_EQ(h.rs.netMon[1].description, "eth0");
    EXPECT_EQ(h.rs.netMon[1].ipText, "192.168.  1. 10");
    EXPECT_EQ(h.settings.macNet[0], "52-54-00-12-34-56");
    EXPECT_EQ(h.settings.nameNet[0], "eth0");
    EXPECT_EQ(h.rs.sample.NetIn[0], 10240);
    EXPECT_EQ(h.rs.sample.NetOut[0], 3072);
    for (int j = 1; j < 4; ++j) {
        EXPECT_TRUE(h.settings.macNet[j].empty()) << j;
        EXPECT_EQ(h.rs.sample.NetIn[j], kNoValue32) << j;
    }
}

// A row that is down, or has no address, stays out of the free slots.
TEST(NetworkAdaptersTest, InterfaceNotInUseDoesNotBind) {
    const struct {
        const char* what;
        bool up;
        bool hasAddress;
    } cases[] = {{"down", false, true}, {"without an address", true, false}};
    for (const auto& c : cases) {
        tSystemReaderHarness h;
        std::vector<tInterfaceRow> rows{Row("eth1", 3, "52:54:00:00:00:01", 0, 0)};
        rows[0].ipText = std::string(kZeroIPText);
        rows[0].up = c.up;
        rows[0].hasAddress = c.hasAddress;
        tNetworkSource::ApplyInterfaceTable(rows, h.context);
        EXPECT_TRUE(h.settings.macNet[0].empty()) << c.what;
    }
}

// A binding of "MAC description" ties slot 1 to eth0, and its user-set name is kept. The input of
// 4294966272 bytes is 2^32 − 1024, which is 4194303 KB.
TEST(NetworkAdaptersTest, SteadyInterfaceExtendsAndResetRestartsFromTotals) {
    tSystemReaderHarness h;
    ClearNetSlots(h.rs);
    h.settings.nameNet[1] = "Uplink";
    h.settings.macNet[1] = "52-54-00-12-34-56 eth0";  // bound by MAC and description
    std::vector<tInterfaceRow> rows{Row("eth0", 2, "52:54:00:12:34:56", 4294966272u, 2048, 7)};
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    EXPECT_EQ(h.rs.sample.NetIn[1], 4194303);
    EXPECT_EQ(h.settings.nameNet[1], "Uplink");  // a user's label stays

    // On the next pass the counter wrapped to 1024 bytes, so NetIn[1] becomes 4194303 + 2 =
    // 4194305.
    h.rs.passCounter = 1;
    rows[0].inOctets = 1024;  // the 32-bit counter wrapped
    rows[0].outOctets = 4096;
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    EXPECT_EQ(h.rs.sample.NetIn[1], 4194305);
    EXPECT_EQ(h.rs.sample.NetOut[1], 4);

    // A new lastChange value drops the extension: the slot takes the interface's own total, 5 ×
    // 1024 bytes = 5 KB.
    rows[0].lastChange = 8;  // reconnected: restart from the interface's totals
    rows[0].inOctets = 5 * 1024;
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    EXPECT_EQ(h.rs.sample.NetIn[1], 5);
    EXPECT_EQ(h.rs.netMon[0].lastChange, 8u);
}

// The slot still holds the marker when the user binds the loopback. The pass extends from 0, not
// from the marker, giving 8192 bytes = 8 KB.
TEST(NetworkAdaptersTest, SlotBoundBetweenPassesStartsFromZeroInsteadOfTheMarker) {
    tSystemReaderHarness h;
    ClearNetSlots(h.rs);
    std::vector<tInterfaceRow> rows{Row("lo", 1, "00:00:00:00:00:00", 8192, 8192)};
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    h.rs.passCounter = 1;
    h.settings.macNet[0] = "00-00-00-00-00-00";  // the user picked the loopback
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    EXPECT_EQ(h.rs.sample.NetIn[0], 8);
    EXPECT_EQ(h.rs.sample.NetOut[0], 8);
}

// When two interfaces share a MAC, each binding records MAC plus name, so eth0 and br0 fill
// separate slots. A binding by MAC alone takes only the first matching row, eth0's 1024 KB.
TEST(NetworkAdaptersTest, InterfacesSharingAMacKeepTheirOwnSlots) {
    tSystemReaderHarness h;
    ClearNetSlots(h.rs);
    std::vector<tInterfaceRow> rows{Row("eth0", 2, "52:54:00:12:34:56", 1 << 20, 0),
                                    Row("br0", 5, "52:54:00:12:34:56", 9 << 20, 0)};
    tNetworkSource::ApplyInterfaceTable(rows, h.context);
    EXPECT_EQ(h.settings.macNet[0], "52-54-00-12-34-56 eth0");
    EXPECT_EQ(h.settings.macNet[1], "52-54-00-12-34-56 br0");
    EXPECT_EQ(h.rs.sample.NetIn[0], 1024);
    EXPECT_EQ(h.rs.sample.NetIn[1], 9216);

    // An older binding by MAC alone is fed by the first interface only.
    tSystemReaderHarness old;
    ClearNetSlots(old.rs);
    old.settings.macNet[0] = "52-54-00-12-34-56";
    tNetworkSource::ApplyInterfaceTable(rows, old.context);
    EXPECT_EQ(old.rs.sample.NetIn[0], 1024);
}

// Writes one interface of a fake /sys/class/net, its link up.
void WriteInterface(const test::tTempDir& root, const std::string& name, int index,
                    const std::string& mac, uint64_t rx, uint64_t tx, int carrierChanges) {
    // Writes the sysfs files one interface is read from. The byte counters are 64-bit here, unlike
    // the 32-bit row fields.
    const std::string dir = "sys/class/net/" + name + "/";
    root.Write(dir + "ifindex", std::to_string(index) + "\n");
    root.Write(dir + "address", mac + "\n");
    root.Write(dir + "addr_len", "6\n");
    root.Write(dir + "operstate", "up\n");
    root.Write(dir + "carrier", "1\n");
    root.Write(dir + "carrier_changes", std::to_string(carrierChanges) + "\n");
    root.Write(dir + "statistics/rx_bytes", std::to_string(rx) + "\n");
    root.Write(dir + "statistics/tx_bytes", std::to_string(tx) + "\n");
}

// An address of an interface, from its text form.
tInterfaceAddress Address(const std::string& name, const char* text) {
    // The family is picked by whether the text has a colon. inet_pton returns 1 only when the text
    // is a valid address of that family.
    tInterfaceAddress address;
    address.name = name;
    address.family =
        std::string_view(text).find(':') == std::string_view::npos ? AF_INET : AF_INET6;
    EXPECT_EQ(inet_pton(address.family, text, address.bytes.data()), 1) << text;
    return address;
}

// The fixture tree of a desktop with containers: the loopback, two ifb
// interfaces that are down, a docker bridge with the host end of a container's
// veth pair, and the ethernet card, listed last by index.
const std::string kDesktopTree = std::string(CALORIX_FIXTURES) + "/sysfs/net";
// Built once and shared by every source that returns it.
const std::vector<tInterfaceAddress>& DesktopAddresses() {
    static const std::vector<tInterfaceAddress> addresses{
        Address("lo", "127.0.0.1"),
        Address("lo", "::1"),
        Address("docker0", "172.17.0.1"),
        Address("docker0", "fe80::42:6bff:fe1c:e5a"),
        Address("veth5d2c1e0", "fe80::983e:71ff:fec4:28b1"),
        Address("enp3s0", "192.168.1.20"),
        Address("enp3s0", "fe80::2d8:61ff:fea2:3f11"),
    };
    return addresses;
}

// The veth is up but counts as having no address, since it has only a link-local IPv6 one. docker0
// counts through its IPv4 address. Only enp3s0 is physical.
TEST(NetworkAdaptersTest, FreeSlotsGoToInterfacesInUsePhysicalOnesFirst) {
    tSystemReaderHarness h(kDesktopTree);
    tNetworkSource source([] { return DesktopAddresses(); });
    std::vector<tInterfaceRow> rows;
    source.ReadInterfaceTable(h.context.root, h.events, rows);
    struct tState {
        bool up, physical, hasAddress;
        bool operator==(const tState&) const = default;
    };
    std::map<std::string, tState> states;
    for (const tInterfaceRow& row : rows) states[row.name] = {row.up, row.physical, row.hasAddress};
    const std::map<std::string, tState> expected{
        {"lo", {true, false, true}},           {"ifb0", {false, false, false}},
        {"ifb1", {false, false, false}},       {"docker0", {true, false, true}},
        {"veth5d2c1e0", {true, false, false}}, {"enp3s0", {true, true, true}},
    };
    EXPECT_TRUE(states == expected);

    ClearNetSlots(h.rs);
    source.Read(h.context);
    // The ethernet card first although the bridge comes before it in the
    // table; then the bridge, which is up and has an address. The down ifb
    // interfaces, the loopback and the veth with only its link-local address
    // bind nothing.
    EXPECT_EQ(h.settings.macNet[0], "00-D8-61-A2-3F-11");
    EXPECT_EQ(h.settings.nameNet[0], "enp3s0");
    EXPECT_EQ(h.settings.macNet[1], "02-42-6B-1C-0E-5A");
    EXPECT_EQ(h.settings.nameNet[1], "docker0");
    EXPECT_EQ(h.settings.macNet[2], "");
    EXPECT_EQ(h.settings.macNet[3], "");
    // 8 GB is two full 2^32 spans, so the low 32 bits are the 100 MB left, which is 102400 KB.
    EXPECT_EQ(h.rs.sample.NetIn[0], 102400);  // the low 32 bits of 8 GB + 100 MB
    EXPECT_EQ(h.rs.sample.NetOut[0], 20480);
    EXPECT_EQ(h.rs.sample.NetIn[1], 30720);
    EXPECT_EQ(h.rs.sample.NetIn[2], kNoValue32);
    EXPECT_EQ(h.rs.netMon.back().ipText, "192.168.  1. 20");

    // Slots bound before keep their interfaces whatever their state: a down
    // ifb the user chose, and the veth. The free ones go as before.
    tSystemReaderHarness bound(kDesktopTree);
    ClearNetSlots(bound.rs);
    bound.settings.macNet[0] = "7E-13-59-86-47-47";
    bound.settings.nameNet[0] = "Mirror";
    bound.settings.macNet[2] = "9A-3E-71-C4-28-B1";
    tNetworkSource other([] { return DesktopAddresses(); });
    other.Read(bound.context);
    EXPECT_EQ(bound.settings.macNet[0], "7E-13-59-86-47-47");
    EXPECT_EQ(bound.settings.nameNet[0], "Mirror");
    EXPECT_EQ(bound.rs.sample.NetIn[0], 0);
    EXPECT_EQ(bound.settings.nameNet[1], "enp3s0");
    EXPECT_EQ(bound.settings.nameNet[2], "veth5d2c1e0");
    EXPECT_EQ(bound.rs.sample.NetIn[2], 61440);
    EXPECT_EQ(bound.settings.nameNet[3], "docker0");
}

// The link is up from the start, but the first pass finds no address and binds nothing.
TEST(NetworkAdaptersTest, InterfaceThatGetsItsAddressLaterBindsThen) {
    test::tTempDir root;
    WriteInterface(root, "eth0", 2, "52:54:00:12:34:56", 20480, 10240, 1);
    std::vector<tInterfaceAddress> addresses;
    tNetworkSource source([&addresses] { return addresses; });
    tSystemReaderHarness h(root.Path().string());
    ClearNetSlots(h.rs);
    source.Read(h.context);  // the link is up, the address not there yet
    EXPECT_EQ(h.settings.macNet[0], "");

    // The address comes without any change of the link (an IPv6-only network
    // here): the interface binds on that pass, its counters from its totals.
    h.rs.passCounter = 1;
    // Only IPv6 addresses arrive, so the row's IPv4 text stays kUnknownIPText. The slot starts
    // from the interface's total, 40960 bytes = 40 KB, rather than from the marker.
    addresses = {Address("eth0", "fe80::5054:ff:fe12:3456"), Address("eth0", "2001:db8::20")};
    WriteInterface(root, "eth0", 2, "52:54:00:12:34:56", 40960, 10240, 1);
    source.Read(h.context);
    EXPECT_EQ(h.settings.macNet[0], "52-54-00-12-34-56");
    EXPECT_EQ(h.rs.sample.NetIn[0], 40);
    EXPECT_EQ(h.rs.netMon[0].ipText, kUnknownIPText);
    h.rs.passCounter = 2;
    WriteInterface(root, "eth0", 2, "52:54:00:12:34:56", 61440, 10240, 1);
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.NetIn[0], 60);
}

// Rows come out in index order: lo (1) before wlan0 (3). The "broken" folder has no counters and
// yields no row. 5 × 2^32 + 2048 keeps only its low 32 bits, 2048.
TEST(NetworkAdaptersTest, InterfaceTableFromAFakeTree) {
    test::tTempDir root;
    WriteInterface(root, "wlan0", 3, "aa:bb:cc:dd:ee:ff", (uint64_t{5} << 32) + 2048, 1024, 4);
    WriteInterface(root, "lo", 1, "00:00:00:00:00:00", 4096, 4096, 0);
    root.Write("sys/class/net/broken/ifindex", "9\n");  // vanished: no counters
    tSystemReaderHarness h(root.Path().string());
    tNetworkSource source;
    std::vector<tInterfaceRow> rows;
    source.ReadInterfaceTable(h.context.root, h.events, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "lo");
    EXPECT_EQ(rows[1].name, "wlan0");
    EXPECT_EQ(rows[1].inOctets, 2048u);  // the low 32 bits
    EXPECT_EQ(MacToText(rows[1].mac.data(), rows[1].macLength), "AA-BB-CC-DD-EE-FF");
    EXPECT_EQ(rows[1].ipText, kUnknownIPText);
    const uint32_t stamp = rows[1].lastChange;

    // lastChange stays the same while nothing changes. It moves when carrier_changes goes up, and
    // moves again when rx_bytes drops from 100 to 50 with the carrier count unchanged.
    source.ReadInterfaceTable(h.context.root, h.events, rows);
    EXPECT_EQ(rows[1].lastChange, stamp);
    WriteInterface(root, "wlan0", 3, "aa:bb:cc:dd:ee:ff", 100, 1024, 5);  // link went down and up
    source.ReadInterfaceTable(h.context.root, h.events, rows);
    const uint32_t afterCarrier = rows[1].lastChange;
    EXPECT_NE(afterCarrier, stamp);
    WriteInterface(root, "wlan0", 3, "aa:bb:cc:dd:ee:ff", 50, 1024, 5);  // counters were reset
    source.ReadInterfaceTable(h.context.root, h.events, rows);
    EXPECT_NE(rows[1].lastChange, afterCarrier);
}

TEST(NetworkAdaptersTest, SourceOnAFakeTreeFillsTheBoundSlot) {
    test::tTempDir root;
    WriteInterface(root, "eth0", 2, "52:54:00:12:34:56", 20480, 10240, 1);
    tSystemReaderHarness h(root.Path().string());
    ClearNetSlots(h.rs);
    // 20480 and 10240 bytes become 20 and 10 KB. The second pass's 40960 bytes is read as 40 KB.
    tNetworkSource source([] { return std::vector{Address("eth0", "10.0.0.2")}; });
    source.Read(h.context);
    EXPECT_EQ(h.settings.macNet[0], "52-54-00-12-34-56");
    EXPECT_EQ(h.rs.sample.NetIn[0], 20);
    h.rs.passCounter = 1;
    WriteInterface(root, "eth0", 2, "52:54:00:12:34:56", 40960, 10240, 1);
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.NetIn[0], 40);
    EXPECT_EQ(h.rs.sample.NetOut[0], 10);

    // No interface table at all: the list empties, the counters stay.
    tSystemReaderHarness empty(root.Path().string() + "/nothing");
    empty.rs.netMon.resize(2);
    empty.rs.sample.NetIn[0] = 77;
    source.Read(empty.context);
    EXPECT_TRUE(empty.rs.netMon.empty());
    EXPECT_EQ(empty.rs.sample.NetIn[0], 77);
}

}  // namespace
}  // namespace cx

#include "readings/NetworkAdapters.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

constexpr uint32_t kKB4GB = 4194304;  // 4 GB in KB

// True when `text` contains `first`, a blank and `second` in a row.
bool ContainsJoined(std::string_view text, std::string_view first, std::string_view second) {
    for (size_t at = text.find(first); at != std::string_view::npos;
         at = text.find(first, at + 1)) {
        const std::string_view rest = text.substr(at + first.size());
        if (!rest.empty() && rest[0] == ' ' && rest.substr(1).starts_with(second)) return true;
    }
    return false;
}

// A slot's identity is the adapter's MAC text, or holds the MAC text, a blank
// and the description (adapters that share a MAC).
bool SlotMatches(const std::string& identity, const std::string& mac,
                 const std::string& description) {
    if (identity.empty()) return false;
    return identity == mac || ContainsJoined(identity, mac, description);
}

// An address that says the interface is in use: any IPv4 address but
// 0.0.0.0, an IPv6 address other than the unspecified one, the loopback and
// the link-local ones every interface gives itself when it comes up.
bool IsUsableAddress(const tInterfaceAddress& address) {
    const std::array<uint8_t, 16>& b = address.bytes;
    if (address.family == AF_INET) return b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 0;
    if (address.family != AF_INET6) return false;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // fe80::/10
    const bool zeroHead = std::all_of(b.begin(), b.begin() + 15, [](uint8_t v) { return v == 0; });
    return !(zeroHead && (b[15] == 0 || b[15] == 1));  // :: and ::1
}

// The kernel's operational state of a link: "up", or "unknown" (drivers that
// do not keep the state, tunnels) while the link has a carrier.
bool LinkIsUp(std::string_view operState, bool carrier) {
    operState = TrimText(operState);
    return operState == "up" || (operState == "unknown" && carrier);
}

}  // namespace

std::string MacToText(const uint8_t* bytes, size_t length) {
    std::string text;
    MacToText(bytes, length, text);
    return text;
}

void MacToText(const uint8_t* bytes, size_t length, std::string& text) {
    if (length == 0) {
        text.assign(kNoMacText);
        return;
    }
    length = std::min<size_t>(length, 8);
    text.clear();
    constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        if (i > 0) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
}

std::string IPToText(const std::array<uint8_t, 4>& address) {
    char text[17];
    std::snprintf(text, sizeof text, "%3d.%3d.%3d.%3d", address[0], address[1], address[2],
                  address[3]);
    return text;
}

bool ParseMacAddress(std::string_view text, std::array<uint8_t, 8>& bytes, size_t& length) {
    text = TrimText(text);
    length = 0;
    bytes.fill(0);
    if (text.empty()) return true;
    size_t count = 0;
    while (!text.empty()) {
        const std::string_view part = text.substr(0, text.find(':'));
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (part.empty() || part.size() > 2 || error != std::errc() ||
            end != part.data() + part.size())
            return false;
        if (count < bytes.size()) bytes[count] = static_cast<uint8_t>(value);
        ++count;
        text.remove_prefix(std::min(text.size(), part.size() + 1));
    }
    length = std::min(count, bytes.size());
    return true;
}

int32_t ExtendCounter(int32_t accumulated, uint32_t octets) {
    const uint32_t k = octets >> 10;
    // mod keeps the sign of the dividend, as the stored counters expect.
    const int32_t low = accumulated % static_cast<int32_t>(kKB4GB);
    uint32_t result = static_cast<uint32_t>(accumulated) + k - static_cast<uint32_t>(low);
    if (k < static_cast<uint32_t>(low)) result += kKB4GB;
    return static_cast<int32_t>(result);
}

uint32_t tNetworkSource::ResetCount(const tInterfaceRow& row, uint64_t rxBytes, uint64_t txBytes) {
    auto it = std::find_if(m_history.begin(), m_history.end(),
                           [&](const tCounterHistory& h) { return h.name == row.name; });
    if (it == m_history.end()) {
        m_history.push_back({row.name, row.index, rxBytes, txBytes, 0, true});
        return 0;
    }
    // Full 64-bit counters never wrap in practice, so one that went back, or a
    // new interface index under the same name, is a reset.
    if (rxBytes < it->rxBytes || txBytes < it->txBytes || row.index != it->index) ++it->resets;
    it->index = row.index;
    it->rxBytes = rxBytes;
    it->txBytes = txBytes;
    it->seen = true;
    return it->resets;
}

const std::string& tNetworkSource::AttributePath(const std::string& base, const std::string& name,
                                                 std::string_view attribute) {
    m_path.assign(base).append(name).append(attribute);
    return m_path;
}

bool tNetworkSource::ReadRowAttributes(const std::string& base, tInterfaceRow& row) {
    int64_t index = 0;
    // An interface that vanished while the table was read has no counters; it
    // is left out rather than read as zeros, which would look like a wrap.
    if (!m_files.ReadInteger(AttributePath(base, row.name, "/ifindex"), index, m_buffer) ||
        index < 0)
        return false;
    row.index = static_cast<uint32_t>(index);

    row.macLength = 0;
    row.mac.fill(0);
    int64_t addressLength = -1;
    m_files.ReadInteger(AttributePath(base, row.name, "/addr_len"), addressLength, m_buffer);
    if (addressLength != 0 && m_files.Read(AttributePath(base, row.name, "/address"), m_buffer) &&
        ParseMacAddress(m_buffer, row.mac, row.macLength) && addressLength > 0)
        row.macLength = std::min(row.macLength, static_cast<size_t>(addressLength));

    int64_t carrierChanges = 0;
    if (!m_files.ReadInteger(AttributePath(base, row.name, "/carrier_changes"), carrierChanges,
                             m_buffer))
        carrierChanges = 0;
    row.carrierChanges = static_cast<uint32_t>(carrierChanges);

    // The carrier of an interface that is down cannot be read at all.
    int64_t carrier = 0;
    if (!m_files.ReadInteger(AttributePath(base, row.name, "/carrier"), carrier, m_buffer))
        carrier = 0;
    row.up = m_files.Read(AttributePath(base, row.name, "/operstate"), m_buffer) &&
             LinkIsUp(m_buffer, carrier == 1);
    // Bridges, veth pairs, tunnels, ifb and the loopback have no device folder.
    row.physical = access(AttributePath(base, row.name, "/device").c_str(), F_OK) == 0;
    row.ipText.assign(kUnknownIPText);
    row.hasAddress = false;
    return true;
}

bool tNetworkSource::ReadRowCounters(const std::string& base, tInterfaceRow& row) {
    int64_t rx = 0, tx = 0;
    if (!m_files.ReadInteger(AttributePath(base, row.name, "/statistics/rx_bytes"), rx, m_buffer) ||
        rx < 0)
        return false;
    if (!m_files.ReadInteger(AttributePath(base, row.name, "/statistics/tx_bytes"), tx, m_buffer) ||
        tx < 0)
        return false;
    row.inOctets = static_cast<uint32_t>(rx);
    row.outOctets = static_cast<uint32_t>(tx);
    const uint32_t resets = ResetCount(row, static_cast<uint64_t>(rx), static_cast<uint64_t>(tx));
    // Any change of the index, the link's up and down count or the reset count
    // changes the stamp.
    row.lastChange = row.index * 0x9E3779B1u ^ (row.carrierChanges + resets * 0x85EBCA6Bu);
    return true;
}

std::vector<tInterfaceAddress> SystemInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category());
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    std::vector<tInterfaceAddress> addresses;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
        tInterfaceAddress address;
        address.family = a->ifa_addr->sa_family;
        if (address.family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            std::memcpy(address.bytes.data(), &in->sin_addr, 4);
        } else if (address.family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
        } else {
            continue;
        }
        address.name = a->ifa_name;
        addresses.push_back(std::move(address));
    }
    return addresses;
}

void tNetworkSource::LookUpAddresses(const tEventLog& events, std::vector<tInterfaceRow>& rows) {
    std::vector<tInterfaceAddress> addresses;
    try {
        addresses = m_addresses ? m_addresses() : SystemInterfaceAddresses();
    } catch (const std::exception& e) {
        events.WriteEvent(std::string("gifi1 ") + e.what());
        return;
    }
    // Like a sorted address table: the lowest IPv4 address of an interface.
    std::vector<uint32_t> lowest(rows.size(), 0);
    std::vector<bool> found(rows.size(), false);
    for (const tInterfaceAddress& a : addresses) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name != a.name) continue;
            if (IsUsableAddress(a)) rows[i].hasAddress = true;
            if (a.family != AF_INET) continue;
            const uint32_t host = uint32_t{a.bytes[0]} << 24 | uint32_t{a.bytes[1]} << 16 |
                                  uint32_t{a.bytes[2]} << 8 | a.bytes[3];
            if (!found[i] || host < lowest[i]) lowest[i] = host;
            found[i] = true;
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!found[i]) continue;
        const uint32_t h = lowest[i];
        rows[i].ipText = IPToText({static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                                   static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)});
    }
}

void tNetworkSource::ReadWholeTable(const std::string& root, const tEventLog& events,
                                    std::vector<tInterfaceRow>& rows) {
    size_t count = 0;
    const std::string base = RootedPath(root, "/sys/class/net/");
    if (m_folder.List(base, m_names)) {
        for (tCounterHistory& h : m_history) h.seen = false;
        for (const std::string& name : m_names) {
            if (rows.size() <= count) rows.emplace_back();
            tInterfaceRow& row = rows[count];
            row.name = name;
            if (ReadRowAttributes(base, row) && ReadRowCounters(base, row)) ++count;
        }
        // Forget interfaces that are gone, so the history stays as small as the table.
        std::erase_if(m_history, [](const tCounterHistory& h) { return !h.seen; });
    }
    rows.resize(count);
    std::sort(rows.begin(), rows.end(), [](const tInterfaceRow& a, const tInterfaceRow& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    // A fake tree has no addresses of its own: its IP texts stay unknown
    // unless the source was given its addresses.
    if ((m_addresses || m_folder.IsKernelFolder()) && !rows.empty()) {
        LookUpAddresses(events, rows);
    }
}

void tNetworkSource::ReadInterfaceTable(const std::string& root, const tEventLog& events,
                                        std::vector<tInterfaceRow>& rows) {
    // The watch speaks for the kernel's own table only; a fake tree is read whole.
    const bool changed = m_watch.Changed();
    if (changed || !m_realTableRead || root != m_tableRoot || &rows != &m_rows) {
        ReadWholeTable(root, events, rows);
        m_realTableRead = m_folder.IsKernelFolder() && &rows == &m_rows;
        m_tableRoot = root;
        return;
    }
    const std::string base = RootedPath(root, "/sys/class/net/");
    for (tInterfaceRow& row : rows) {
        if (ReadRowCounters(base, row)) continue;
        // An interface vanished before its announcement was read.
        ReadWholeTable(root, events, rows);
        return;
    }
}

namespace {

constexpr int kNoRow = -1;
// For each slot, the row that feeds it: the first in table order whose MAC
// and description the slot's identity names. Interfaces that share a MAC (a
// bridge and its port, VLANs) would otherwise feed one slot by turns.
using tSlotOwners = std::array<int, kNetSlots>;

tSlotOwners SlotOwners(const std::vector<tNetMon>& entries, const tSettings& settings) {
    tSlotOwners owners;
    owners.fill(kNoRow);
    for (size_t j = 0; j < kNetSlots; ++j) {
        for (size_t p = 0; p < entries.size(); ++p) {
            if (SlotMatches(settings.macNet[j], entries[p].macText, entries[p].description)) {
                owners[j] = static_cast<int>(p);
                break;
            }
        }
    }
    return owners;
}

// An interface a free slot may be bound to: one with a hardware address
// (never the loopback) whose link is up and which has an address. Down or
// unconfigured interfaces (ifb, a bridge without ports, a veth with only its
// link-local address) would otherwise take the slots for good.
bool InUse(const tInterfaceRow& row, const tNetMon& entry) {
    return entry.macText != kNoMacText && row.up && row.hasAddress;
}

// Binds the free slots, in slot order, to the interfaces in use that feed no
// slot yet: physical interfaces first, then virtual ones, each kind in table
// order. Tells which slots were bound; `owners` follows the new bindings.
std::array<bool, kNetSlots> BindFreeSlots(const std::vector<tInterfaceRow>& rows,
                                          const std::vector<tNetMon>& entries, tSlotOwners& owners,
                                          tReadingContext& context) {
    std::array<bool, kNetSlots> bound{};
    tSettings& settings = context.settings;
    const auto freeSlot = [&settings] {
        return std::find_if(settings.macNet.begin(), settings.macNet.end(),
                            [](const std::string& identity) { return identity.empty(); });
    };
    if (freeSlot() == settings.macNet.end()) return bound;
    for (const bool physical : {true, false}) {
        for (size_t p = 0; p < rows.size(); ++p) {
            try {
                const tInterfaceRow& row = rows[p];
                const tNetMon& entry = entries[p];
                if (row.physical != physical || !InUse(row, entry)) continue;
                if (std::find(owners.begin(), owners.end(), static_cast<int>(p)) != owners.end())
                    continue;
                const auto slot = freeSlot();
                if (slot == settings.macNet.end()) return bound;
                // Interfaces that share this MAC get the description too, so
                // each keeps its own slot.
                const bool shared = std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
                    return &r != &row && r.macLength == row.macLength &&
                           std::equal(r.mac.begin(), r.mac.begin() + r.macLength, row.mac.begin());
                });
                *slot = shared ? entry.macText + " " + entry.description : entry.macText;
                const auto j = static_cast<size_t>(slot - settings.macNet.begin());
                settings.nameNet[j] = entry.description;
                bound[j] = true;
                owners = SlotOwners(entries, settings);
            } catch (const std::exception& e) {
                context.events.WriteEvent(std::string("fnm1 ") + e.what());
            }
        }
    }
    return bound;
}

}  // namespace

void tNetworkSource::ApplyInterfaceTable(const std::vector<tInterfaceRow>& rows,
                                         tReadingContext& context) {
    tReadingSet& rs = context.rs;
    tSettings& settings = context.settings;
    tSample& s = rs.sample;
    rs.netMon.resize(rows.size());
    for (size_t p = 0; p < rows.size(); ++p) {
        try {
            const tInterfaceRow& row = rows[p];
            tNetMon& entry = rs.netMon[p];
            entry.description.assign(TrimText(row.name));
            MacToText(row.mac.data(), row.macLength, entry.macText);
            entry.ipText = row.ipText;
        } catch (const std::exception& e) {
            context.events.WriteEvent(std::string("fnm1 ") + e.what());
        }
    }

    tSlotOwners owners = SlotOwners(rs.netMon, settings);
    const std::array<bool, kNetSlots> boundNow = BindFreeSlots(rows, rs.netMon, owners, context);

    for (size_t p = 0; p < rows.size(); ++p) {
        try {
            const tInterfaceRow& row = rows[p];
            tNetMon& entry = rs.netMon[p];
            // A new or reset interface (every one on the first pass) restarts
            // the counters of its slots from its own totals, as does a slot
            // bound in this pass; a steady one extends them.
            const bool restart = entry.lastChange != row.lastChange || rs.passCounter == 0;
            for (size_t j = 0; j < kNetSlots; ++j) {
                if (owners[j] != static_cast<int>(p)) continue;
                if (restart || boundNow[j]) {
                    s.NetIn[j] = static_cast<int32_t>(row.inOctets >> 10);
                    s.NetOut[j] = static_cast<int32_t>(row.outOctets >> 10);
                    if (settings.nameNet[j] == "Net" + std::to_string(j + 1))
                        settings.nameNet[j] = entry.description;
                    continue;
                }
                if (s.NetIn[j] == kNoValue32) s.NetIn[j] = 0;
                if (s.NetOut[j] == kNoValue32) s.NetOut[j] = 0;
                s.NetIn[j] = ExtendCounter(s.NetIn[j], row.inOctets);
                s.NetOut[j] = ExtendCounter(s.NetOut[j], row.outOctets);
            }
            entry.lastChange = row.lastChange;
        } catch (const std::exception& e) {
            context.events.WriteEvent(std::string("fnm1 ") + e.what());
        }
    }
}

void tNetworkSource::Read(tReadingContext& context) {
    try {
        ReadInterfaceTable(context.root, context.events, m_rows);
        ApplyInterfaceTable(m_rows, context);
    } catch (const std::exception& e) {
        context.events.WriteEvent(std::string("fnm2 ") + e.what());
    }
}

}  // namespace cx

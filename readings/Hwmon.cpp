#include "readings/Hwmon.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include "readings/BoundedReads.h"
#include "readings/SystemFiles.h"

namespace cx {

namespace {

constexpr int kSlotCount = 10;

struct tKindName {
    std::string_view prefix;
    tHwmonKind kind;
};
constexpr std::array<tKindName, 3> kKindNames{{
    {"temp", tHwmonKind::Temperature},
    {"fan", tHwmonKind::Fan},
    {"in", tHwmonKind::Voltage},
}};

// The path of the device behind a chip: its "device" link, else the folder
// that holds the chip's hwmon folder.
std::string DeviceKey(const std::filesystem::path& chip) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(chip / "device", ec);
    if (!ec) return device.string();
    std::filesystem::path self = std::filesystem::canonical(chip, ec);
    if (ec) return chip.string();
    self = self.parent_path();
    if (self.filename() == "hwmon") self = self.parent_path();
    return self.string();
}

int16_t ScaleInput(tHwmonKind kind, int64_t raw, bool acceptZero) {
    switch (kind) {
        case tHwmonKind::Temperature: {
            // Millidegrees; a reading of 0 or below is no reading unless accepted.
            const int16_t t = ToSlot16(static_cast<double>(raw) / 10.0);
            return t <= 0 && !acceptZero ? kNoValue16 : t;
        }
        case tHwmonKind::Fan:
            return ToSlot16(static_cast<double>(raw));
        case tHwmonKind::Voltage:
            return ToSlot16(static_cast<double>(raw) / 10.0);  // millivolts
    }
    return kNoValue16;
}

// A limit file in millidegrees; 0 when it is missing, unreadable or not above
// zero (some chips publish 0 or a negative value for "no limit").
int64_t ReadLimit(const std::string& path, std::string& buffer) {
    if (!BoundedReadFile(path, buffer)) return 0;
    int64_t value = 0;
    const std::string_view text = TrimText(buffer);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return 0;
    return value;
}

int16_t* SlotsOf(tSample& s, tHwmonKind kind) {
    switch (kind) {
        case tHwmonKind::Temperature:
            return s.T;
        case tHwmonKind::Fan:
            return s.F;
        case tHwmonKind::Voltage:
            return s.V;
    }
    return s.T;
}

std::array<std::string, 10>& NamesOf(tSettings& settings, tHwmonKind kind) {
    switch (kind) {
        case tHwmonKind::Temperature:
            return settings.nameT;
        case tHwmonKind::Fan:
            return settings.nameF;
        case tHwmonKind::Voltage:
            return settings.nameV;
    }
    return settings.nameT;
}

char SlotLetter(tHwmonKind kind) {
    return kind == tHwmonKind::Temperature ? 'T' : kind == tHwmonKind::Fan ? 'F' : 'V';
}

// The number of a chip's hwmonN entry, which counts up as drivers register
// chips; -1 for an entry named otherwise.
long HwmonNumber(const std::string& directory) {
    const size_t digits = directory.find_last_not_of("0123456789") + 1;
    long number = -1;
    const auto [end, error] =
        std::from_chars(directory.data() + digits, directory.data() + directory.size(), number);
    return error == std::errc() && end == directory.data() + directory.size() ? number : -1;
}

// The device path below <root>/sys/devices with '/' as '_'; a chip whose
// device lies elsewhere keeps its whole path so. Two chips of one device
// (a driver may register several) are told apart by their names, and by
// their place in the order when even those are alike ("_2", "_3", ...).
// No id is given twice: a told-apart id steps over the id another chip has
// by its own path (a device whose path ends "_k10temp_2").
void GiveChipIds(const std::string& root, std::vector<tHwmonChip>& chips) {
    std::map<std::string, int> seen;
    for (tHwmonChip& chip : chips) {
        std::string id = DeviceChipId(root, chip.sortKey);
        if (id.empty()) id = chip.name;
        chip.id = std::move(id);
        ++seen[chip.id];
    }
    std::set<std::string> taken;
    for (const tHwmonChip& chip : chips) {
        if (seen[chip.id] == 1) taken.insert(chip.id);
    }
    for (tHwmonChip& chip : chips) {
        if (seen[chip.id] < 2) continue;
        const std::string stem = chip.id + "_" + chip.name;
        std::string id = stem;
        for (int n = 2; taken.contains(id); ++n) id = stem + "_" + std::to_string(n);
        taken.insert(id);
        chip.id = std::move(id);
    }
}

}  // namespace

std::string DeviceChipId(const std::string& root, const std::string& devicePath) {
    std::error_code ec;
    std::string devices = RootedPath(root, "/sys/devices");
    const std::filesystem::path real = std::filesystem::canonical(devices, ec);
    if (!ec) devices = real.string();
    devices += '/';
    std::string id =
        devicePath.starts_with(devices) ? devicePath.substr(devices.size()) : devicePath;
    while (!id.empty() && id.front() == '/') id.erase(0, 1);
    std::replace(id.begin(), id.end(), '/', '_');
    return id;
}

bool ParseHwmonInputName(std::string_view fileName, tHwmonKind& kind, int& index) {
    if (!fileName.ends_with("_input")) return false;
    fileName.remove_suffix(6);
    for (const tKindName& k : kKindNames) {
        if (!fileName.starts_with(k.prefix)) continue;
        const std::string_view digits = fileName.substr(k.prefix.size());
        if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) continue;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (error != std::errc() || end != digits.data() + digits.size() || index < 0) return false;
        kind = k.kind;
        return true;
    }
    return false;
}

std::vector<tHwmonChip> ScanHwmonChips(const std::string& root) {
    std::vector<tHwmonChip> chips;
    const std::string base = RootedPath(root, "/sys/class/hwmon/");
    std::vector<std::string> entries, files;
    std::string buffer;
    ListFolder(base, entries);
    for (const std::string& entry : entries) {
        tHwmonChip chip;
        chip.directory = base + entry;
        if (BoundedReadFile(chip.directory + "/name", buffer)) chip.name = TrimText(buffer);
        if (chip.name.empty()) chip.name = entry;
        chip.sortKey = DeviceKey(chip.directory);
        ListFolder(chip.directory, files);
        for (const std::string& file : files) {
            tHwmonInput input;
            if (!ParseHwmonInputName(file, input.kind, input.index)) continue;
            input.path = chip.directory + "/" + file;
            const std::string stem = file.substr(0, file.size() - 6);
            if (BoundedReadFile(chip.directory + "/" + stem + "_label", buffer))
                input.label = TrimText(buffer);
            if (input.label.empty()) input.label = stem;
            if (input.kind == tHwmonKind::Temperature) {
                input.maxRaw = ReadLimit(chip.directory + "/" + stem + "_max", buffer);
                input.critRaw = ReadLimit(chip.directory + "/" + stem + "_crit", buffer);
                input.verdicts = JudgeChipLimits(input.maxRaw, input.critRaw);
            } else if (input.kind == tHwmonKind::Fan) {
                input.minRaw = ReadLimit(chip.directory + "/" + stem + "_min", buffer);
            }
            chip.inputs.push_back(std::move(input));
        }
        std::sort(chip.inputs.begin(), chip.inputs.end(),
                  [](const tHwmonInput& a, const tHwmonInput& b) {
                      return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
                  });
        chips.push_back(std::move(chip));
    }
    // hwmonN numbers follow the order the drivers loaded in, which changes from
    // boot to boot; the device path and the name do not. Chips alike in both
    // (one driver registering several) keep the order they registered in,
    // hwmon9 before hwmon10.
    std::sort(chips.begin(), chips.end(), [](const tHwmonChip& a, const tHwmonChip& b) {
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        if (a.name != b.name) return a.name < b.name;
        const long numberA = HwmonNumber(a.directory), numberB = HwmonNumber(b.directory);
        if (numberA != numberB) return numberA < numberB;
        return a.directory < b.directory;
    });
    GiveChipIds(root, chips);
    return chips;
}

std::vector<tIgnoredChipLimit> IgnoredChipLimits(const std::vector<tHwmonChip>& chips) {
    std::vector<tIgnoredChipLimit> ignored;
    for (const tHwmonChip& chip : chips) {
        for (const tHwmonInput& input : chip.inputs) {
            if (input.kind != tHwmonKind::Temperature) continue;
            const std::string sensor = HwmonSensorName(input);
            for (auto [name, raw, verdict] :
                 {std::tuple{"max", input.maxRaw, input.verdicts.max},
                  std::tuple{"crit", input.critRaw, input.verdicts.crit}}) {
                const std::string_view why = ChipLimitWhy(verdict);
                if (why.empty()) continue;
                ignored.push_back({chip.id, chip.name, sensor, input.label, name,
                                   static_cast<int32_t>(raw / 10), std::string(why)});
            }
        }
    }
    return ignored;
}

namespace {

struct tBinding {
    std::string chip, label;
};
using tSlotBindings = std::array<tBinding, kSlotCount>;

// The bindings of each kind by slot; keys or values that cannot be read are left out.
std::array<tSlotBindings, 3> ParseBindings(const tHwmonBindings& bindings) {
    // Default-constructed (strings start empty): clang 14 crashes on "parsed{}" here.
    std::array<tSlotBindings, 3> parsed;
    for (const auto& [key, value] : bindings) {
        if (key.size() < 2) continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        tHwmonKind kind;
        if (letter == 'T')
            kind = tHwmonKind::Temperature;
        else if (letter == 'F')
            kind = tHwmonKind::Fan;
        else if (letter == 'V')
            kind = tHwmonKind::Voltage;
        else
            continue;
        int slot = 0;
        const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), slot);
        if (error != std::errc() || end != key.data() + key.size() || slot < 1 || slot > kSlotCount)
            continue;
        const size_t colon = value.find(':');
        if (colon == std::string::npos) continue;
        tBinding binding{std::string(TrimText(std::string_view(value).substr(0, colon))),
                         std::string(TrimText(std::string_view(value).substr(colon + 1)))};
        if (binding.chip.empty() || binding.label.empty()) continue;
        parsed[static_cast<size_t>(kind)][slot - 1] = std::move(binding);
    }
    return parsed;
}

}  // namespace

std::string HwmonSensorName(const tHwmonInput& input) {
    if (!input.sensor.empty()) return input.sensor;
    const std::string_view prefix = kKindNames[static_cast<size_t>(input.kind)].prefix;
    return std::string(prefix) + std::to_string(input.index);
}

std::string HwmonInputIdentity(const tHwmonChip& chip, const tHwmonInput& input) {
    return chip.sortKey + " " + chip.name + "/" + HwmonSensorName(input);
}

std::string HwmonSensorKey(const tHwmonChip& chip, const tHwmonInput& input) {
    return chip.id + "/" + HwmonSensorName(input);
}

tHwmonChip ChipOfExtra(const tExtraChip& extra) {
    tHwmonChip chip;
    chip.source = extra.source;
    chip.name = extra.name;
    chip.id = extra.id;
    // Never a device path, so never the identity of a hwmon chip's sensor.
    chip.sortKey = extra.source + ":" + extra.id;
    // Degrees to millidegrees as hwmon gives them; a limit that is not a
    // positive number is none.
    const auto milli = [](double degrees) {
        return std::isfinite(degrees) && degrees > 0 && degrees < 1e12
                   ? static_cast<int64_t>(std::llround(degrees * 1000.0))
                   : int64_t{0};
    };
    for (size_t i = 0; i < extra.sensors.size(); ++i) {
        const tExtraSensor& sensor = extra.sensors[i];
        tHwmonInput input;
        input.kind = sensor.kind == tExtraKind::Temperature ? tHwmonKind::Temperature
                     : sensor.kind == tExtraKind::Fan       ? tHwmonKind::Fan
                                                            : tHwmonKind::Voltage;
        input.index = static_cast<int>(i);
        input.sensor = sensor.sensor;
        input.label = sensor.label.empty() ? sensor.sensor : sensor.label;
        if (input.kind == tHwmonKind::Temperature) {
            input.maxRaw = milli(sensor.max);
            input.critRaw = milli(sensor.crit);
            input.verdicts = JudgeChipLimits(input.maxRaw, input.critRaw);
        } else if (input.kind == tHwmonKind::Fan) {
            input.minRaw = milli(sensor.max) / 1000;
        }
        chip.inputs.push_back(std::move(input));
    }
    std::stable_sort(chip.inputs.begin(), chip.inputs.end(),
                     [](const tHwmonInput& a, const tHwmonInput& b) { return a.kind < b.kind; });
    return chip;
}

namespace {

// The name of a source for the slots' source marks, which outlive any one
// pass's chips and are copied with the reading set: one text per name for
// the life of the program.
const char* LastingSourceName(const std::string& source) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> names;
    const std::lock_guard lock(mutex);
    return names.insert(source).first->c_str();
}

}  // namespace

void MarkExtraChipSlots(tReadingSet& rs) {
    for (const tExtraChip& chip : rs.extraChips) {
        for (const tExtraSensor& sensor : chip.sensors) {
            if (sensor.slot < 0 || sensor.slot >= kSlotCount) continue;
            auto& marks = sensor.kind == tExtraKind::Temperature ? rs.sourceT
                          : sensor.kind == tExtraKind::Fan       ? rs.sourceF
                                                                 : rs.sourceV;
            marks[static_cast<size_t>(sensor.slot)] = LastingSourceName(chip.source);
        }
    }
}

std::vector<std::vector<int>> AssignHwmonSlots(const std::vector<tHwmonChip>& chips,
                                               const tHwmonBindings& bindings,
                                               tHwmonSlotOwners* owners) {
    const std::array<tSlotBindings, 3> parsed = ParseBindings(bindings);
    std::vector<std::vector<int>> slots;
    slots.reserve(chips.size());
    // The next running slot number of each kind, 0-based.
    std::array<int, 3> next{};
    // The slots given in this assignment, so two inputs of one identity
    // (twin chips of one device) never share one.
    std::array<std::array<bool, kSlotCount>, 3> given{};
    const auto taken = [&](size_t kind, int slot) {
        return !parsed[kind][slot].chip.empty() || given[kind][slot] ||
               (owners != nullptr && !(*owners)[kind][slot].empty());
    };
    for (const tHwmonChip& chip : chips) {
        std::vector<int>& ofChip = slots.emplace_back();
        ofChip.reserve(chip.inputs.size());
        for (const tHwmonInput& input : chip.inputs) {
            const size_t kind = static_cast<size_t>(input.kind);
            const tSlotBindings& bound = parsed[kind];
            int slot = -1;
            for (int j = 0; j < kSlotCount; ++j) {
                // A binding is one sensor's: of two chips alike in name
                // and label, the first in the order takes it.
                if (bound[j].chip == chip.name && bound[j].label == input.label &&
                    !given[kind][j]) {
                    slot = j;
                    break;
                }
            }
            // A sensor seen before keeps its slot, unless a binding took it.
            if (slot < 0 && owners != nullptr) {
                const std::string identity = HwmonInputIdentity(chip, input);
                for (int j = 0; j < kSlotCount; ++j) {
                    if ((*owners)[kind][j] == identity && bound[j].chip.empty() &&
                        !given[kind][j]) {
                        slot = j;
                        break;
                    }
                }
            }
            if (slot < 0) {
                // Running numbers step over the slots that are bound to a
                // sensor or were given to one.
                int& n = next[kind];
                while (n < kSlotCount && taken(kind, n)) ++n;
                if (n < kSlotCount) slot = n++;
            }
            if (slot < 0) {
                ofChip.push_back(slot);
                continue;
            }
            // Bound slots are owned too, so a bound sensor that goes leaves
            // its slot empty as well.
            if (owners != nullptr) (*owners)[kind][slot] = HwmonInputIdentity(chip, input);
            given[kind][slot] = true;
            ofChip.push_back(slot);
        }
    }
    return slots;
}

void tHwmonSource::Assign() {
    m_slots = AssignHwmonSlots(m_chips, m_bindings, &m_owners);
    std::array<std::array<bool, kSlotCount>, 3> filled{};
    for (size_t c = 0; c < m_chips.size(); ++c) {
        for (size_t i = 0; i < m_chips[c].inputs.size(); ++i) {
            const int slot = m_slots[c][i];
            if (slot >= 0) filled[static_cast<size_t>(m_chips[c].inputs[i].kind)][slot] = true;
        }
    }
    for (size_t kind = 0; kind < 3; ++kind) {
        m_gone[kind].clear();
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!m_owners[kind][slot].empty() && !filled[kind][slot]) m_gone[kind].push_back(slot);
        }
    }
    ListOutside();
}

void tHwmonSource::ListOutside() {
    std::vector<tChipSensor> known = std::move(m_goneOutside);
    for (tOutsideInput& outside : m_outside) known.push_back(std::move(outside.sensor));
    m_outside.clear();
    m_goneOutside.clear();
    std::set<std::string> found;
    for (size_t c = 0; c < m_chips.size(); ++c) {
        const tHwmonChip& chip = m_chips[c];
        for (size_t i = 0; i < chip.inputs.size(); ++i) {
            const tHwmonInput& input = chip.inputs[i];
            if (input.kind == tHwmonKind::Voltage) continue;
            tChipSensor sensor;
            sensor.key = HwmonSensorKey(chip, input);
            found.insert(sensor.key);
            // A sensor a slot shows is watched by its slot alone.
            if (m_slots[c][i] >= 0) continue;
            sensor.label = chip.name + " " + input.label;
            sensor.fan = input.kind == tHwmonKind::Fan;
            if (sensor.fan) {
                sensor.warn = static_cast<int32_t>(std::min<int64_t>(input.minRaw, 32766));
            } else {
                // Only the limits the plausibility rule lets act.
                const auto acting = [](tChipLimitVerdict verdict, int64_t milli) {
                    return verdict == tChipLimitVerdict::Plausible
                               ? static_cast<int32_t>(milli / 10)
                               : 0;
                };
                sensor.warn = acting(input.verdicts.max, input.maxRaw);
                sensor.crit = acting(input.verdicts.crit, input.critRaw);
            }
            if (sensor.warn <= 0 && sensor.crit <= 0) continue;
            m_outside.push_back({c, i, std::move(sensor)});
        }
    }
    // A sensor still found (in a slot now, or without limits) is no longer
    // this list's; one not found has gone with its chip.
    for (tChipSensor& sensor : known) {
        if (found.contains(sensor.key)) continue;
        sensor.present = false;
        m_goneOutside.push_back(std::move(sensor));
    }
}

void tHwmonSource::SetBindings(const tHwmonBindings& bindings) {
    m_bindings = bindings;
    // New bindings lay the slots out afresh.
    m_owners = {};
    m_lastMaxT.fill(0);
    m_lastCritT.fill(0);
    Assign();
}

bool tHwmonSource::RescanWhenChanged(const std::string& root) {
    if (m_base.empty() || m_scannedRoot != root) m_base = RootedPath(root, "/sys/class/hwmon/");
    m_folder.List(m_base, m_listing);
    if (m_scannedRoot == root && m_listing == m_entries) return false;
    // Another root is another machine: its sensors own no slots yet, and
    // none of the other machine's has gone from it.
    if (m_scannedRoot != root) {
        m_owners = {};
        m_outside.clear();
        m_goneOutside.clear();
    }
    std::vector<tHwmonChip> chips = ScanHwmonChips(root);
    const size_t hwmonCount = chips.size();
    chips.insert(chips.end(), std::make_move_iterator(m_chips.begin() + long(m_hwmonCount)),
                 std::make_move_iterator(m_chips.end()));
    m_chips = std::move(chips);
    m_hwmonCount = hwmonCount;
    m_entries = m_listing;
    m_scannedRoot = root;
    m_ignoredGiven = false;
    return true;
}

bool SameExtraLayout(const tExtraChip& a, const tExtraChip& b) {
    if (a.source != b.source || a.id != b.id || a.name != b.name ||
        a.sensors.size() != b.sensors.size())
        return false;
    for (size_t i = 0; i < a.sensors.size(); ++i) {
        const tExtraSensor &x = a.sensors[i], &y = b.sensors[i];
        // A limit that is not a number is none, as ChipOfExtra takes it.
        const auto same = [](double p, double q) {
            return p == q || (std::isnan(p) && std::isnan(q));
        };
        if (x.kind != y.kind || x.sensor != y.sensor || x.label != y.label || !same(x.max, y.max) ||
            !same(x.crit, y.crit))
            return false;
    }
    return true;
}

bool tHwmonSource::TakeExtraChips(const std::vector<tExtraChip>& extraChips) {
    // Compared as the sources give them, so a pass whose chips are laid out
    // as before costs no conversion and no allocation.
    if (std::equal(extraChips.begin(), extraChips.end(), m_extraSeen.begin(), m_extraSeen.end(),
                   SameExtraLayout))
        return false;
    m_extraSeen = extraChips;
    m_chips.resize(m_hwmonCount);
    for (const tExtraChip& extra : extraChips) m_chips.push_back(ChipOfExtra(extra));
    m_ignoredGiven = false;
    return true;
}

bool tHwmonSource::ReadInput(tReadingContext& context, size_t chip, size_t input, int16_t& value) {
    const tHwmonInput& in = m_chips[chip].inputs[input];
    const bool acceptZero = context.settings.AcceptZeroValue;
    if (chip < m_hwmonCount) {
        int64_t raw = 0;
        if (!m_files.ReadInteger(in.path, raw, m_buffer)) return false;
        value = ScaleInput(in.kind, raw, acceptZero);
        return true;
    }
    const std::vector<tExtraChip>& extras = context.rs.extraChips;
    const size_t k = chip - m_hwmonCount;
    if (k >= extras.size() || size_t(in.index) >= extras[k].sensors.size()) return false;
    const tExtraSensor& sensor = extras[k].sensors[size_t(in.index)];
    if (!sensor.present || !std::isfinite(sensor.value)) return false;
    // To the units hwmon gives (millidegrees, rpm, millivolts), so both
    // take the same scaling and the same rule for a zero temperature.
    const double scale = in.kind == tHwmonKind::Fan ? 1.0 : 1000.0;
    const double raw = std::clamp(sensor.value * scale, -1e15, 1e15);
    value = ScaleInput(in.kind, static_cast<int64_t>(std::llround(raw)), acceptZero);
    return true;
}

std::string tHwmonSource::DefaultSlotName(size_t chip, size_t input) const {
    // The names the slotted sensors of one kind would have: the label alone
    // where it is a label of the chip's own ("Tctl", "SYSTIN") and no other
    // slotted sensor of the kind has it; with the chip's name where labels
    // repeat or the label is the kernel's bare sensor name ("acpitz temp1");
    // and numbered where even that repeats (two GPUs of one driver).
    const tHwmonInput& wanted = m_chips[chip].inputs[input];
    const auto own = [](const tHwmonInput& in) {
        return !in.label.empty() && in.label != HwmonSensorName(in);
    };
    const auto withChip = [&](size_t c, const tHwmonInput& in) {
        return m_chips[c].name + " " + in.label;
    };
    size_t sameLabel = 0, sameWithChip = 0, place = 0;
    for (size_t c = 0; c < m_chips.size(); ++c) {
        for (size_t i = 0; i < m_chips[c].inputs.size(); ++i) {
            const tHwmonInput& in = m_chips[c].inputs[i];
            if (in.kind != wanted.kind || m_slots[c][i] < 0) continue;
            if (in.label == wanted.label) ++sameLabel;
            if (withChip(c, in) == withChip(chip, wanted)) {
                ++sameWithChip;
                if (c < chip || (c == chip && i <= input)) ++place;
            }
        }
    }
    if (sameLabel == 1 && own(wanted)) return wanted.label;
    if (sameWithChip == 1) return withChip(chip, wanted);
    return withChip(chip, wanted) + " " + std::to_string(place);
}

void tHwmonSource::ReadChips(tReadingContext& context) {
    tSample& s = context.rs.sample;
    const bool giveNames = !m_namesGiven && !m_chips.empty();
    for (size_t c = 0; c < m_chips.size(); ++c) {
        const tHwmonChip& chip = m_chips[c];
        for (size_t i = 0; i < chip.inputs.size(); ++i) {
            const tHwmonInput& input = chip.inputs[i];
            const int slot = m_slots[c][i];
            if (c >= m_hwmonCount && c - m_hwmonCount < context.rs.extraChips.size()) {
                context.rs.extraChips[c - m_hwmonCount].sensors[size_t(input.index)].slot = slot;
            }
            if (slot < 0) continue;
            // An input that cannot be read (a disabled channel, a file gone,
            // a sensor beyond hwmon that is not present) has no value; a fan
            // so is lost, not stopped.
            int16_t value = kNoValue16;
            const bool readable = ReadInput(context, c, i, value);
            SlotsOf(s, input.kind)[slot] = readable ? value : kNoValue16;
            if (input.kind == tHwmonKind::Fan) context.rs.unreadableF[slot] = !readable;
            if (input.kind == tHwmonKind::Temperature) {
                // A limit acts only when plausible; an ignored one is kept
                // apart so the editor and the doorway can show it as such.
                const auto place = [&](tChipLimitVerdict verdict, int64_t milli,
                                       std::array<int32_t, 10>& acting,
                                       std::array<int32_t, 10>& ignored) {
                    const int32_t hundredths = static_cast<int32_t>(milli / 10);
                    acting[slot] = verdict == tChipLimitVerdict::Plausible ? hundredths : 0;
                    ignored[slot] = ChipLimitWhy(verdict).empty() ? 0 : hundredths;
                };
                place(input.verdicts.max, input.maxRaw, context.rs.sensorMaxT,
                      context.rs.ignoredMaxT);
                place(input.verdicts.crit, input.critRaw, context.rs.sensorCritT,
                      context.rs.ignoredCritT);
                m_lastMaxT[slot] = context.rs.sensorMaxT[slot];
                m_lastCritT[slot] = context.rs.sensorCritT[slot];
            }
            if (giveNames) {
                std::string& name = NamesOf(context.settings, input.kind)[slot];
                if (name == SlotLetter(input.kind) + std::to_string(slot + 1))
                    name = DefaultSlotName(c, i);
            }
        }
    }
    // The slots of sensors that are gone: no value (never the last one), a
    // fan unreadable rather than stopped, a temperature with its sensor's
    // last limits so the guard reports it lost.
    for (size_t kind = 0; kind < 3; ++kind) {
        for (const int slot : m_gone[kind]) {
            SlotsOf(s, static_cast<tHwmonKind>(kind))[slot] = kNoValue16;
            if (static_cast<tHwmonKind>(kind) == tHwmonKind::Fan)
                context.rs.unreadableF[slot] = true;
            if (static_cast<tHwmonKind>(kind) == tHwmonKind::Temperature) {
                context.rs.sensorMaxT[slot] = m_lastMaxT[slot];
                context.rs.sensorCritT[slot] = m_lastCritT[slot];
            }
        }
    }
    ReadOutside(context);
    if (giveNames) m_namesGiven = true;
    if (!m_ignoredGiven) {
        context.rs.ignoredChipLimits = IgnoredChipLimits(m_chips);
        m_ignoredGiven = true;
    }
}

void tHwmonSource::ReadOutside(tReadingContext& context) {
    std::vector<tChipSensor>& out = context.rs.chipSensors;
    out.clear();
    out.reserve(m_outside.size() + m_goneOutside.size());
    for (tOutsideInput& outside : m_outside) {
        tChipSensor& sensor = outside.sensor;
        // An input that cannot be read has no value, never 0: lost, not stalled.
        int16_t value = kNoValue16;
        if (!ReadInput(context, outside.chip, outside.input, value)) value = kNoValue16;
        sensor.present = value != kNoValue16;
        sensor.value = sensor.present ? value : 0;
        out.push_back(sensor);
    }
    out.insert(out.end(), m_goneOutside.begin(), m_goneOutside.end());
}

void tHwmonSource::Read(tReadingContext& context) {
    // The options editor may change the section while the monitor runs; the
    // comparison costs no allocation on the passes where nothing changed.
    if (context.settings.OrderHwmon != m_settingsBindings) {
        m_settingsBindings = context.settings.OrderHwmon;
        SetBindings(m_settingsBindings);
    }
    const bool rescanned = RescanWhenChanged(context.root);
    if (TakeExtraChips(context.rs.extraChips)) {
        // A chip beyond hwmon may come later than the first pass (a drive
        // that wakes, a bus that answers): its slots are named then.
        m_namesGiven = false;
        Assign();
    } else if (rescanned) {
        Assign();
    }
    ReadChips(context);
}

}  // namespace cx

#include "monitor/publish/SensorMetrics.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// One attribute of a sensor kind and the family its value goes to.
struct tAttributeFamily {
    std::string_view attribute;  // "input", "max", ...; "" for the bare file ("pwm1")
    const char* family;
    const char* help;
    double divisor = 0;  // sysfs unit to base unit; 0: the kind's
    const char* type = "gauge";
};

struct tSensorKind {
    std::string_view prefix;  // "temp" of temp1_input
    char slotLetter;          // the slots it fills, 0 for none
    double divisor;           // sysfs unit to base unit
    std::array<tAttributeFamily, 6> attributes;
};

constexpr const char* kAlarmHelp = "1 while the chip flags the sensor's alarm, else 0.";
constexpr const char* kSensorUpHelp = "1 while the sensor's reading can be read, else 0.";
constexpr const char* kChipInfoHelp = "The driver's name of a chip.";
constexpr const char* kSensorInfoHelp =
    "Names of a sensor: the kernel's label, and the slot and name the user sees.";

// The attributes in the order their series are written, the reading first
// (a sensor shows when it has one); one without a family ends a list.
constexpr std::array<tSensorKind, 8> kKinds{{
    {"temp",
     'T',
     1000.0,
     {{{"input", "calorix_temperature_celsius", "Temperature of a sensor."},
       {"min", "calorix_temperature_min_celsius", "Lowest temperature the chip allows."},
       {"max", "calorix_temperature_max_celsius", "Highest temperature the chip allows."},
       {"crit", "calorix_temperature_crit_celsius", "Critical temperature of the chip."},
       {"alarm", "calorix_sensor_alarm", kAlarmHelp, 1.0},
       {}}}},
    {"in",
     'V',
     1000.0,
     {{{"input", "calorix_voltage_volts", "Voltage of a sensor."},
       {"min", "calorix_voltage_min_volts", "Lowest voltage the chip allows."},
       {"max", "calorix_voltage_max_volts", "Highest voltage the chip allows."},
       {"crit", "calorix_voltage_crit_volts", "Critical voltage of the chip."},
       {"alarm", "calorix_sensor_alarm", kAlarmHelp, 1.0},
       {}}}},
    {"fan",
     'F',
     1.0,
     {{{"input", "calorix_fan_speed_rpm", "Fan speed in revolutions per minute."},
       {"min", "calorix_fan_min_rpm", "Lowest fan speed the chip allows."},
       {"max", "calorix_fan_max_rpm", "Highest fan speed the chip expects."},
       {"alarm", "calorix_sensor_alarm", kAlarmHelp},
       {},
       {}}}},
    {"power",
     0,
     1000000.0,
     {{{"input", "calorix_power_watts", "Power of a sensor."},
       {"average", "calorix_power_watts", "Power of a sensor."},
       {"max", "calorix_power_max_watts", "Highest power the chip allows."},
       {"crit", "calorix_power_crit_watts", "Critical power of the chip."},
       {"cap", "calorix_power_cap_watts", "Power the chip is capped at."},
       {"alarm", "calorix_sensor_alarm", kAlarmHelp, 1.0}}}},
    {"curr",
     0,
     1000.0,
     {{{"input", "calorix_current_amperes", "Current of a sensor."},
       {"min", "calorix_current_min_amperes", "Lowest current the chip allows."},
       {"max", "calorix_current_max_amperes", "Highest current the chip allows."},
       {"crit", "calorix_current_crit_amperes", "Critical current of the chip."},
       {"alarm", "calorix_sensor_alarm", kAlarmHelp, 1.0},
       {}}}},
    {"energy",
     0,
     1000000.0,
     {{{"input", "calorix_energy_joules_total", "Energy a sensor has counted.", 0, "counter"},
       {},
       {},
       {},
       {},
       {}}}},
    // Fan control: the duty, 0 to 255 in sysfs, and how it is set
    // (0 full speed or off, 1 by hand, 2 and up by the chip).
    {"pwm",
     0,
     255.0,
     {{{"", "calorix_fan_duty_ratio", "Duty of a fan that reports no speed."},
       {"enable", "calorix_fan_control_mode",
        "How the chip sets the duty: 0 full speed or off, 1 by hand, 2 and up by itself.", 1.0},
       {},
       {},
       {},
       {}}}},
    {"intrusion",
     0,
     1.0,
     {{{"alarm", "calorix_intrusion_alarm", "1 while the chassis reports having been opened."},
       {},
       {},
       {},
       {},
       {}}}},
}};

// Splits "temp12_crit" into kind, index and attribute.
bool ParseAttribute(std::string_view file, size_t& kind, int& index, std::string_view& attribute) {
    // A bare "pwm1" is the attribute "".
    const size_t underscore = std::min(file.find('_'), file.size());
    const std::string_view stem = file.substr(0, underscore);
    attribute = file.substr(std::min(underscore + 1, file.size()));
    for (size_t k = 0; k < kKinds.size(); ++k) {
        if (!stem.starts_with(kKinds[k].prefix)) continue;
        const std::string_view digits = stem.substr(kKinds[k].prefix.size());
        if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) continue;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (error != std::errc() || end != digits.data() + digits.size()) return false;
        kind = k;
        return true;
    }
    return false;
}

const std::array<std::string, 10>* NamesOf(const tSettings& settings, char letter) {
    switch (letter) {
        case 'T':
            return &settings.nameT;
        case 'V':
            return &settings.nameV;
        case 'F':
            return &settings.nameF;
        default:
            return nullptr;
    }
}

const tSensorKind& KindOf(tHwmonKind kind) {
    return kKinds[kind == tHwmonKind::Temperature ? 0 : kind == tHwmonKind::Voltage ? 1 : 2];
}

// A metric name ([a-zA-Z_:][a-zA-Z0-9_:]*), or a label name (no colon, and
// not one of the names the format keeps for itself).
bool IsMetricName(std::string_view name, bool metric) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    if (!metric && name.starts_with("__")) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (metric && c == ':');
    });
}

tHwmonKind HwmonKindOf(char letter) {
    return letter == 'T'   ? tHwmonKind::Temperature
           : letter == 'F' ? tHwmonKind::Fan
                           : tHwmonKind::Voltage;
}

}  // namespace

void tSensorMetrics::Scan(const std::string& root, const tSettings& settings,
                          const std::vector<tExtraChip>& extraChips) {
    m_sensors.clear();
    m_chipNames.clear();
    // The slots as the reading pass gives them: a sensor keeps its slot while
    // other chips come and go, and the chips beyond hwmon follow the hwmon chips.
    if (root != m_root || settings.OrderHwmon != m_bindings) m_owners = {};
    tSensorLayout layout =
        LayOutSensors(ScanHwmonChips(root), extraChips, settings.OrderHwmon, &m_owners);
    const std::vector<tHwmonChip>& chips = layout.chips;
    const std::vector<std::vector<int>>& slots = layout.inputSlots;
    m_extraSeen = extraChips;
    m_extraLayout.assign(chips.begin() + long(layout.hwmonCount), chips.end());
    m_extraSlots.assign(slots.begin() + long(layout.hwmonCount), slots.end());
    layout.chips.resize(layout.hwmonCount);
    for (const tHwmonChip& chip : chips) m_chipNames.emplace_back(chip.id, chip.name);
    std::vector<std::string> files;
    for (size_t c = 0; c < chips.size(); ++c) {
        const tHwmonChip& chip = chips[c];
        ListFolder(chip.directory, files);
        // By kind, then index: temp1, temp2, ..., in0, ...
        std::map<std::pair<size_t, int>, tSensor> found;
        for (const std::string& file : files) {
            size_t kind = 0;
            int index = 0;
            std::string_view attribute;
            if (!ParseAttribute(file, kind, index, attribute)) continue;
            const tSensorKind& k = kKinds[kind];
            const auto known = std::find_if(
                k.attributes.begin(), k.attributes.end(), [&](const tAttributeFamily& a) {
                    return a.family != nullptr && a.attribute == attribute;
                });
            if (known == k.attributes.end()) continue;
            tSensor& sensor = found[{kind, index}];
            sensor.values.push_back({chip.directory + "/" + file, known->family, known->help,
                                     known->type, known->divisor != 0 ? known->divisor : k.divisor,
                                     size_t(known - k.attributes.begin())});
        }
        for (auto& [key, sensor] : found) {
            const tSensorKind& k = kKinds[key.first];
            // A sensor shows when it has a reading; a power sensor with both an
            // instant and an average reading shows the instant one.
            std::sort(sensor.values.begin(), sensor.values.end(),
                      [](const tValue& a, const tValue& b) { return a.order < b.order; });
            if (sensor.values.empty() || sensor.values.front().family != k.attributes[0].family)
                continue;
            if (sensor.values.size() > 1 && sensor.values[1].family == k.attributes[0].family)
                sensor.values.erase(sensor.values.begin() + 1);
            sensor.chip = chip.id;
            sensor.sensor = std::string(k.prefix) + std::to_string(key.second);
            if (ReadSystemFile(chip.directory + "/" + sensor.sensor + "_label", m_buffer))
                sensor.label = TrimText(m_buffer);
            if (k.slotLetter != 0) {
                const tHwmonKind kind = HwmonKindOf(k.slotLetter);
                for (size_t i = 0; i < chip.inputs.size(); ++i) {
                    if (chip.inputs[i].kind == kind && chip.inputs[i].index == key.second) {
                        sensor.slotLetter = k.slotLetter;
                        sensor.slot = slots[c][i];
                    }
                }
            }
            m_sensors.push_back(std::move(sensor));
        }
    }
}

bool tSensorMetrics::Append(tMetricsText& out, const std::string& root, const tSettings& settings,
                            const std::vector<tExtraChip>& extraChips) {
    const std::string base = RootedPath(root, "/sys/class/hwmon/");
    const bool listed = m_folder.List(base, m_listing);
    const bool extraChanged = !std::equal(extraChips.begin(), extraChips.end(), m_extraSeen.begin(),
                                          m_extraSeen.end(), SameExtraLayout);
    if (!m_scanned || root != m_root || m_listing != m_entries ||
        settings.OrderHwmon != m_bindings || extraChanged) {
        m_files.Clear();
        Scan(root, settings, extraChips);
        m_root = root;
        m_entries = m_listing;
        m_bindings = settings.OrderHwmon;
        m_scanned = true;
    }
    int64_t raw = 0;
    for (const tSensor& sensor : m_sensors) {
        const std::initializer_list<tMetricLabel> labels{{"chip", sensor.chip},
                                                         {"sensor", sensor.sensor}};
        // The reading comes first; a sensor whose reading fails (a sleeping
        // graphics card, a drive gone quiet) says so rather than vanishing.
        bool answered = false;
        for (const tValue& value : sensor.values) {
            if (!m_files.ReadInteger(value.path, raw, m_buffer)) continue;
            if (&value == &sensor.values.front()) answered = true;
            out.Add(value.family, value.type, value.help, double(raw) / value.divisor, labels);
        }
        out.Add("calorix_sensor_up", "gauge", kSensorUpHelp, answered ? 1 : 0, labels);
    }
    for (const auto& [id, name] : m_chipNames) {
        out.Add("calorix_chip_info", "gauge", kChipInfoHelp, 1, {{"chip", id}, {"name", name}});
    }
    // Only while the hwmon source fills slots do its sensors have one.
    std::string slot;
    for (const tSensor& sensor : m_sensors) {
        const std::array<std::string, 10>* names = NamesOf(settings, sensor.slotLetter);
        const bool inSlot = settings.ReadHwmon && names != nullptr && sensor.slot >= 0;
        slot = inSlot ? sensor.slotLetter + std::to_string(sensor.slot + 1) : std::string();
        out.Add("calorix_sensor_info", "gauge", kSensorInfoHelp, 1,
                {{"chip", sensor.chip},
                 {"sensor", sensor.sensor},
                 {"label", sensor.label},
                 {"slot", slot},
                 {"name", inSlot ? std::string_view((*names)[size_t(sensor.slot)]) : ""}});
    }
    AppendExtraChips(out, settings, extraChips);
    return listed;
}

void tSensorMetrics::AppendExtraChips(tMetricsText& out, const tSettings& settings,
                                      const std::vector<tExtraChip>& extraChips) const {
    tSensorLayout layout;
    layout.chips = m_extraLayout;
    layout.inputSlots = m_extraSlots;
    const std::vector<tCatalogueChip> catalogue = ReadSensorCatalogue(layout, extraChips);
    for (const tCatalogueChip& chip : catalogue) {
        for (const tCatalogueSensor& sensor : chip.sensors) {
            const std::initializer_list<tMetricLabel> labels{{"chip", chip.id},
                                                             {"sensor", sensor.sensor}};
            const tSensorKind& kind = KindOf(sensor.kind);
            if (sensor.present)
                out.Add(kind.attributes[0].family, "gauge", kind.attributes[0].help, sensor.value,
                        labels);
            // The limits as the device gives them, as a hwmon chip's files are.
            const auto limit = [&](std::string_view attribute, double value) {
                if (value <= 0) return;
                for (const tAttributeFamily& a : kind.attributes) {
                    if (a.family != nullptr && a.attribute == attribute)
                        out.Add(a.family, a.type, a.help, value, labels);
                }
            };
            limit("max", sensor.max);
            limit("crit", sensor.crit);
            limit("min", sensor.min);
            out.Add("calorix_sensor_up", "gauge", kSensorUpHelp, sensor.present ? 1 : 0, labels);
        }
        // A graphics card's extras sit on its hwmon chip, whose info series
        // is already there: a second copy would be a duplicate sample.
        const bool listed = std::any_of(m_chipNames.begin(), m_chipNames.end(),
                                        [&](const auto& known) { return known.first == chip.id; });
        if (!listed)
            out.Add("calorix_chip_info", "gauge", kChipInfoHelp, 1,
                    {{"chip", chip.id}, {"name", chip.name}});
    }
    // Only while the hwmon step fills slots do these sensors have one.
    for (const tCatalogueChip& chip : catalogue) {
        for (const tCatalogueSensor& sensor : chip.sensors) {
            const bool inSlot = settings.ReadHwmon && !sensor.slot.empty();
            const std::array<std::string, 10>* names = NamesOf(settings, sensor.slot[0]);
            const size_t n = inSlot ? size_t(std::stoi(sensor.slot.substr(1)) - 1) : 0;
            out.Add("calorix_sensor_info", "gauge", kSensorInfoHelp, 1,
                    {{"chip", chip.id},
                     {"sensor", sensor.sensor},
                     {"label", sensor.label},
                     {"slot", inSlot ? std::string_view(sensor.slot) : ""},
                     {"name", inSlot && names != nullptr ? std::string_view((*names)[n]) : ""}});
        }
    }
    // The other series of the chips, as their sources give them; a name the
    // text format cannot carry is left out rather than spoiling the page.
    std::vector<tMetricLabel> labels;
    for (const tExtraChip& chip : extraChips) {
        for (const tExtraMetric& metric : chip.metrics) {
            if (!IsMetricName(metric.family, true)) continue;
            labels.assign({{"chip", chip.id}});
            bool valid = true;
            for (const auto& label : metric.labels) {
                const std::string& name = label.first;
                valid = valid && IsMetricName(name, false) && name != "chip" &&
                        std::none_of(labels.begin(), labels.end(),
                                     [&](const tMetricLabel& l) { return l.name == name; });
                labels.push_back({name, label.second});
            }
            if (!valid) continue;
            out.Add(metric.family, metric.counter ? "counter" : "gauge", metric.help.c_str(),
                    metric.value, std::span<const tMetricLabel>(labels));
        }
    }
}

}  // namespace cx

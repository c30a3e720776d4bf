/*
 * Turns the kernel's thermal-zone and power-supply class folders under a given root into gauge
 * series appended to a metrics text. Each Append lists its class folder through the member folder
 * reader, then reads each entry's files through the member file reader, which reuses one buffer,
 * so values are read again at every call. Thermal zones that contain an hwmon entry are left out.
 * Each power supply gets an info series, one series per numeric file in the table scaled by its
 * factor, and state series for status and health. The return value reports only whether the folder
 * listing succeeded.
 */
#include "monitor/publish/PowerMetrics.h"

#include <algorithm>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// The kernel's power-supply files holding a number, and the family each goes
// to with the factor from the file's unit (micro-units) to the base unit.
struct tSupplyValue {
    const char* file;
    const char* family;
    const char* help;
    double factor;
};
// Microwatt-hours to joules, microampere-hours to coulombs.
constexpr double kMicroWattHour = 3.6e-3;
// 1 micro-unit-hour is 1e-6 x 3600 s, so both factors are 3.6e-3; for example, an energy_now of
// 50000000 gives 180000 J.
constexpr double kMicroAmpereHour = 3.6e-3;
// Table order is the order in which each supply's value series are written.
constexpr tSupplyValue kSupplyValues[] = {
    {"online", "calorix_power_supply_online", "1 while a power supply is connected.", 1},
    {"capacity", "calorix_power_supply_charge_ratio", "Charge of a power supply, 0 to 1.", 0.01},
    {"energy_now", "calorix_power_supply_energy_joules", "Energy a power supply holds.",
     kMicroWattHour},
    {"energy_full", "calorix_power_supply_energy_full_joules",
     "Energy a power supply holds when full.", kMicroWattHour},
    {"energy_full_design", "calorix_power_supply_energy_design_joules",
     "Energy a power supply was built to hold.", kMicroWattHour},
    {"charge_now", "calorix_power_supply_charge_coulombs", "Charge a power supply holds.",
     kMicroAmpereHour},
    {"charge_full", "calorix_power_supply_charge_full_coulombs",
     "Charge a power supply holds when full.", kMicroAmpereHour},
    {"charge_full_design", "calorix_power_supply_charge_design_coulombs",
     "Charge a power supply was built to hold.", kMicroAmpereHour},
    {"voltage_now", "calorix_power_supply_voltage_volts", "Voltage of a power supply.", 1e-6},
    {"current_now", "calorix_power_supply_current_amperes", "Current of a power supply.", 1e-6},
    {"power_now", "calorix_power_supply_power_watts", "Power of a power supply.", 1e-6},
};

}  // namespace

bool tThermalZoneMetrics::Append(tMetricsText& out, const std::string& root) {
    const std::string base = RootedPath(root, "/sys/class/thermal/");
    const bool listed = m_folder.List(base, m_names);
    int64_t value = 0;
    for (const std::string& name : m_names) {
        // Skips every other entry of the class folder, such as cooling devices.
        if (!name.starts_with("thermal_zone")) continue;
        const std::string folder = base + name;
        // A zone bound to an hwmon chip holds that chip's folder; the chip
        // shows it already.
        ListFolder(folder, m_inside);
        // Any entry starting with "hwmon" inside the zone folder drops the zone entirely, before
        // its temperature is even read.
        if (std::any_of(m_inside.begin(), m_inside.end(),
                        [](const std::string& entry) { return entry.starts_with("hwmon"); })) {
            continue;
        }
        // A zone without a readable integer temperature gets no series at all.
        if (!m_files.ReadInteger(folder + "/temp", value, m_buffer)) continue;
        // Strips the 12-character "thermal_zone" prefix, so "thermal_zone3" yields zone "3".
        const std::string zone = name.substr(12);
        std::string type;
        if (m_files.Read(folder + "/type", m_buffer)) type = TrimText(m_buffer);
        out.Add("calorix_thermal_zone_celsius", "gauge", "Temperature of a thermal zone.",
                double(value) / 1000.0, {{"zone", zone}, {"type", type}});
    }
    return listed;
}

bool tPowerSupplyMetrics::Append(tMetricsText& out, const std::string& root) {
    const std::string base = RootedPath(root, "/sys/class/power_supply/");
    const bool listed = m_folder.List(base, m_names);
    int64_t value = 0;
    for (const std::string& name : m_names) {
        const std::string folder = base + name;
        // Every series of one supply carries the same {supply} label, taken from its folder name.
        const tMetricLabel supply{"supply", name};
        std::string type;
        if (m_files.Read(folder + "/type", m_buffer)) type = TrimText(m_buffer);
        // Written for every listed entry, with an empty type when the type file cannot be read.
        out.Add("calorix_power_supply_info", "gauge", "The kind of a power supply.", 1,
                {supply, {"type", type}});
        for (const tSupplyValue& v : kSupplyValues) {
            // Files a supply lacks are skipped, so a mains supply may give only its online series.
            if (m_files.ReadInteger(folder + "/" + v.file, value, m_buffer)) {
                // For example, a voltage_now of 12345000 gives 12.345 V.
                out.Add(v.family, "gauge", v.help, double(value) * v.factor, {supply});
            }
        }
        if (m_files.Read(folder + "/status", m_buffer)) {
            out.Add("calorix_power_supply_status", "gauge",
                    "1 for a power supply's status (Charging, Discharging, Full, ...).", 1,
                    {supply, {"status", TrimText(m_buffer)}});
        }
        if (m_files.Read(folder + "/health", m_buffer)) {
            out.Add("calorix_power_supply_health", "gauge",
                    "1 for a power supply's health (Good, Overheat, Dead, ...).", 1,
                    {supply, {"health", TrimText(m_buffer)}});
        }
    }
    return listed;
}

}  // namespace cx

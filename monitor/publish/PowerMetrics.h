#pragma once
// The thermal zones that no hwmon chip shows and the power supplies
// (batteries, mains, UPS over USB) as metrics, read at the scrape from
// <root>/sys/class/thermal and <root>/sys/class/power_supply.
#include <string>
#include <vector>

#include "monitor/publish/MetricsText.h"
#include "readings/HeldFiles.h"

namespace cx {

// calorix_thermal_zone_celsius{zone, type}: every zone with a reading that is
// not bound to an hwmon chip (those come with the chips, once). `zone` is the
// zone's number, `type` the kernel's name for it ("x86_pkg_temp"). Append is
// false when the class folder could not be read. Not for two threads at once.
class tThermalZoneMetrics {
public:
    bool Append(tMetricsText& out, const std::string& root);

private:
    tHeldFolder m_folder;
    tHeldFiles m_files;
    std::vector<std::string> m_names, m_inside;
    std::string m_buffer;
};

// Each power supply keyed {supply} by its name under the class folder
// ("BAT0", "AC", "ups"): calorix_power_supply_info{supply, type} 1, whether it
// is online, its status and health as state series ({status} and {health}
// 1), its charge as a ratio, its energy and charge now and when full (joules,
// coulombs), and its voltage, current and power. Append is false when the
// class folder could not be read. Not for two threads at once.
class tPowerSupplyMetrics {
public:
    bool Append(tMetricsText& out, const std::string& root);

private:
    tHeldFolder m_folder;
    tHeldFiles m_files;
    std::vector<std::string> m_names;
    std::string m_buffer;
};

}  // namespace cx

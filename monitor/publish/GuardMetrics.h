#pragma once
// The guard as the doorway serves it: the alarms in force (calorix_alarm, and
// "alarms" in the JSON view) and the limits of every watched slot as series
// of their own.
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/Guard.h"
#include "monitor/publish/MetricsText.h"

namespace cx {

struct tServedGuard {
    std::vector<tAlarm> alarms;  // in force at the sample
    std::vector<tWatch> limits;  // what the guard watched in the pass
    // Chip limits ignored as implausible.
    std::vector<tIgnoredChipLimit> ignoredLimits;
    // [PowerOff] EmergencyActive, and whether the power action it would take
    // may be carried out: 1 or 0, nothing while not known.
    bool emergencyActive = false;
    std::optional<int> emergencyReady;
};

// calorix_alarm{slot,name,level} 1 for each alarm in force, and the limits:
// calorix_temperature_limit_celsius and calorix_fan_limit_rpm
// {slot,name,level}, calorix_battery_limit_ratio{level} and
// calorix_disk_free_limit_bytes{slot,name}; each chip limit the guard ignores
// as implausible as calorix_temperature_limit_ignored_celsius{chip,sensor,
// limit} with the chip's value; calorix_emergency_active, and
// calorix_emergency_ready once the power backend has answered.
void AppendGuardMetrics(tMetricsText& m, const tServedGuard& guard);

// The alarms in force as a JSON array.
std::string GuardAlarmsJson(const std::vector<tAlarm>& alarms);

}  // namespace cx

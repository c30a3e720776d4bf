/*
 * Turns the guard's served state into metrics lines and its alarm list into JSON.
 * AppendGuardMetrics writes a gauge for each alarm in force, then a warning and a critical limit
 * line for each watch through AddLimit, then the emergency flags and the chip limits the guard
 * ignores. GuardAlarmsJson builds the alarm array by hand, one object per alarm.
 */
#include "monitor/publish/GuardMetrics.h"

#include "readings/ReadingsReport.h"

namespace cx {

namespace {

// Disk limits are kept in megabytes: a limit of 500 becomes 500 * 1048576 = 524288000 bytes in the
// metric.
constexpr double kMegabyte = 1024.0 * 1024.0;

void AddLimit(tMetricsText& m, const tWatch& w, const char* level, double limit) {
    // A limit of 0 or below writes no line, so an unset level leaves no gauge.
    if (limit <= 0) return;
    // Told apart by unit: a chip's sensor outside the slots is keyed by its
    // chip and sensor ("platform_nct6775.656/temp3"), not by a slot letter.
    if (w.unit == "°C") {
        m.Add("calorix_temperature_limit_celsius", "gauge",
              "A temperature's alarm limit (a slot's own or its sensor's, or a chip's).", limit,
              {{"slot", w.slot}, {"name", w.name}, {"level", level}});
    } else if (w.unit == "rpm") {
        m.Add("calorix_fan_limit_rpm", "gauge",
              "A fan slot's lowest speed before it counts as stalled.", limit,
              {{"slot", w.slot}, {"name", w.name}, {"level", level}});
    } else if (w.slot == "Bat") {
        // The battery limit is a percentage, so 20 is written as the ratio 0.2.
        m.Add("calorix_battery_limit_ratio", "gauge",
              "The battery charge, 0 to 1, below which a discharging battery raises an alarm.",
              limit / 100.0, {{"level", level}});
    } else if (w.slot.starts_with("Disk")) {
        // A watch that matches none of the four cases writes nothing.
        m.Add("calorix_disk_free_limit_bytes", "gauge",
              "Free space of a disk slot's drive below which it raises an alarm.", limit * kMegabyte,
              {{"slot", w.slot}, {"name", w.name}});
    }
}

}  // namespace

void AppendGuardMetrics(tMetricsText& m, const tServedGuard& guard) {
    for (const tAlarm& a : guard.alarms) {
        m.Add("calorix_alarm", "gauge", "1 while the slot's alarm is in force at that level.", 1,
              {{"slot", a.slot}, {"name", a.name}, {"level", AlarmLevelName(a.level)}});
    }
    for (const tWatch& w : guard.limits) {
        AddLimit(m, w, "warning", w.warn);
        AddLimit(m, w, "critical", w.crit);
    }
    m.Add("calorix_emergency_active", "gauge",
          "1 while a critical alarm starts the emergency power-off countdown (EmergencyActive).",
          guard.emergencyActive ? 1 : 0);
    // The gauge is left out while emergencyReady holds no value; any non-zero value counts as 1.
    if (guard.emergencyReady) {
        m.Add("calorix_emergency_ready", "gauge",
              "1 when the monitor may carry out its emergency power action, 0 when it would be "
              "refused.",
              *guard.emergencyReady != 0 ? 1 : 0);
    }
    for (const tIgnoredChipLimit& l : guard.ignoredLimits) {
        // Chip limits are kept in hundredths of a degree, so 8500 is written as 85.0.
        m.Add("calorix_temperature_limit_ignored_celsius", "gauge",
              "A chip's own temperature limit that is implausible and ignored by the guard.",
              l.hundredths / 100.0, {{"chip", l.chipId}, {"sensor", l.sensor}, {"limit", l.limit}});
    }
}

std::string GuardAlarmsJson(const std::vector<tAlarm>& alarms) {
    std::string json = "[";
    for (const tAlarm& a : alarms) {
        // Only the first object follows "[" directly; every later one is preceded by a comma.
        if (json.size() > 1) json += ",";
        json += "{\"slot\":" + JsonString(a.slot) + ",\"name\":" + JsonString(a.name) +
                ",\"level\":" + JsonString(AlarmLevelName(a.level));
        // Lost and Failing alarms carry no "value" field, only the limit and the unit.
        if (a.level != tAlarmLevel::Lost && a.level != tAlarmLevel::Failing)
            json += ",\"value\":" + AlarmNumber(a.value);
        json += ",\"limit\":" + AlarmNumber(a.limit) + ",\"unit\":" + JsonString(a.unit) + "}";
    }
    return json + "]";
}

}  // namespace cx

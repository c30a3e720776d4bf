#include "monitor/publish/Metrics.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "platform/TextEncoding.h"
#include "readings/ReadingsReport.h"

namespace cx {

namespace {

constexpr double kKilobyte = 1024.0;
constexpr double kSecondsPerDay = 86400.0;

struct tFamily {
    std::string name;
    const char* type;  // "gauge" or "counter"
    const char* help;
    std::string samples;
};

// A label value: valid UTF-8 with backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
    const std::string utf8 = ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Whole numbers as digits (byte counts and hertz read better so), others as
// the shortest text that reads back as the value.
std::string Number(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        return std::to_string(static_cast<int64_t>(value));
    }
    char text[32];
    const auto [end, code] = std::to_chars(text, text + sizeof text, value);
    if (code != std::errc()) return "NaN";
    return std::string(text, end);
}

class tMetricsText {
public:
    void Add(std::string_view family, const char* type, const char* help, double value,
             std::string_view slot = {}, std::string_view name = {}, bool named = false) {
        if (!std::isfinite(value)) return;
        tFamily& f = FamilyOf(family, type, help);
        f.samples += f.name;
        if (!slot.empty()) {
            f.samples += "{slot=\"" + LabelValue(slot) + "\"";
            if (named) f.samples += ",name=\"" + LabelValue(name) + "\"";
            f.samples += "}";
        }
        f.samples += " " + Number(value) + "\n";
    }

    std::string Text() const {
        std::string out;
        for (const tFamily& f : m_families) {
            out += "# HELP " + f.name + " " + f.help + "\n";
            out += "# TYPE " + f.name + " " + f.type + "\n";
            out += f.samples;
        }
        return out;
    }

private:
    tFamily& FamilyOf(std::string_view name, const char* type, const char* help) {
        const std::string full = "calorix_" + std::string(name);
        for (tFamily& f : m_families) {
            if (f.name == full) return f;
        }
        m_families.push_back({full, type, help, {}});
        return m_families.back();
    }
    // In the order of their first sample; a handful, so a list serves.
    std::vector<tFamily> m_families;
};

}  // namespace

std::string FormatMetrics(const tReadingSet& rs, const tSettings& settings) {
    tMetricsText m;
    std::map<std::string, double> single;  // unlabelled slots by report key
    for (const tReportSlot& slot : CollectReportSlots(rs, settings)) {
        if (!slot.shown || !slot.stored) continue;
        const double value = double(*slot.stored);
        const std::string_view key = slot.key;
        switch (slot.unit) {
            case tReportUnit::Temperature:
                m.Add("temperature_celsius", "gauge", "Temperature of a sensor slot.",
                      value / 100.0, key, slot.label, slot.named);
                break;
            case tReportUnit::Voltage:
                m.Add("voltage_volts", "gauge", "Voltage of a sensor slot.", value / 100.0, key,
                      slot.label, slot.named);
                break;
            case tReportUnit::Fan:
                // A fan reads its speed, or (below zero) the duty its controller gives it.
                if (value >= 0) {
                    m.Add("fan_speed_rpm", "gauge", "Fan speed in revolutions per minute.",
                          value, key, slot.label, slot.named);
                } else {
                    m.Add("fan_duty_ratio", "gauge", "Duty of a fan that reports no speed.",
                          -value / 10000.0, key, slot.label, slot.named);
                }
                break;
            case tReportUnit::Load:
                m.Add("cpu_load_ratio", "gauge", "Processor load of a slot, 0 to 1.",
                      value / 10000.0, key, slot.label, slot.named);
                break;
            case tReportUnit::Kilobytes:
                if (key.starts_with("Net")) {
                    if (value < 0) break;
                    const std::string netSlot(key.substr(0, key.size() - (key.ends_with("In") ? 2 : 3)));
                    if (key.ends_with("In")) {
                        m.Add("network_receive_bytes_total", "counter",
                              "Bytes received by the adapter of a network slot.",
                              value * kKilobyte, netSlot, slot.label, slot.named);
                    } else {
                        m.Add("network_transmit_bytes_total", "counter",
                              "Bytes sent by the adapter of a network slot.", value * kKilobyte,
                              netSlot, slot.label, slot.named);
                    }
                } else {
                    single[slot.key] = value * kKilobyte;
                }
                break;
            case tReportUnit::ClockKHz:
                single[slot.key] = value * 1000.0;
                break;
            default:
                single[slot.key] = value;
        }
    }
    auto one = [&](const char* key, std::string_view family, const char* type, const char* help,
                   double scale = 1.0) {
        if (const auto found = single.find(key); found != single.end()) {
            m.Add(family, type, help, found->second * scale);
        }
    };
    one("clock", "cpu_clock_hertz", "gauge", "Processor clock.");
    one("maxClock", "cpu_clock_max_hertz", "gauge", "Highest processor clock seen or reported.");
    one("processorCount", "processors", "gauge", "Processors whose load is measured.");
    one("memUsed", "memory_used_bytes", "gauge", "Physical memory in use.");
    one("memFree", "memory_free_bytes", "gauge", "Physical memory available.");
    one("pageUsed", "page_file_used_bytes", "gauge", "Committed memory beyond physical memory.");
    one("pageFree", "page_file_free_bytes", "gauge", "Commit room left.");
    one("cache", "cache_bytes", "gauge", "Memory used for the file cache.");
    for (size_t n = 0; n < rs.diskSlots.size(); ++n) {
        const tDiskSlotReading& disk = rs.diskSlots[n];
        if (disk.total <= 0) continue;
        const std::string slot = "Disk" + std::to_string(n + 1);
        m.Add("disk_free_bytes", "gauge", "Free space of a disk slot's drive.",
              double(disk.free) * kKilobyte, slot, disk.label, true);
        m.Add("disk_size_bytes", "gauge", "Size of a disk slot's drive.",
              double(disk.total) * kKilobyte, slot, disk.label, true);
    }
    if (single.contains("batteryFull")) {
        const double full = single["batteryFull"];
        const double remaining = single.contains("batteryRemaining") ? single["batteryRemaining"]
                                                                     : std::nan("");
        if (rs.batRelative) {
            // Relative figures carry no unit; only their ratio means something.
            if (full > 0) {
                m.Add("battery_charge_ratio", "gauge", "Remaining battery charge, 0 to 1.",
                      remaining / full);
            }
        } else {
            // mWh to joules.
            m.Add("battery_remaining_joules", "gauge", "Remaining battery energy.",
                  remaining * 3.6);
            m.Add("battery_full_joules", "gauge", "Battery energy when fully charged.",
                  full * 3.6);
        }
        one("onMains", "battery_on_mains", "gauge", "1 while running on mains power.");
    }
    one("uptime", "uptime_seconds", "gauge", "Time since the system started.");
    one("activeSeconds", "user_active_seconds_total", "counter",
        "Seconds the user was active, counted by the monitor.");
    if (rs.sample.time != 0 && std::isfinite(rs.sample.time)) {
        m.Add("sample_timestamp_seconds", "gauge", "Time of the reading pass, Unix seconds.",
              std::round((rs.sample.time - kUnixEpochDays) * kSecondsPerDay));
    }
    return m.Text();
}

}  // namespace cx

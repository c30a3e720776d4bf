/*
 * Builds the Prometheus page for one reading set into a single tMetricsText. FormatMetrics first
 * lets tLiveMetrics write what it reads at the scrape, then adds the sensor slots of the other
 * sources, then the report slots converted to base units, the disks, battery, times, build and
 * guard series, and finally joins the separately formatted textfile metrics after them. Whether a
 * tLiveMetrics is passed decides whether hwmon slots come from the scrape or from the pass.
 * tLiveMetrics::Append holds its mutex, so scrapes on several server threads run one after another
 * over its readers.
 */
#include "monitor/publish/Metrics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "monitor/publish/TextfileMetrics.h"
#include "platform/ProgramInfo.h"
#include "readings/ReadingsReport.h"

namespace cx {

namespace {

// Report and disk slots count kilobytes, so 2048 kB becomes 2097152 bytes.
constexpr double kKilobyte = 1024.0;
// Both loops that write calorix_source_up use this one text, so the family's HELP line is the same
// whichever adds the first sample.
constexpr const char* kSourceUpHelp =
    "1 while a source could be read (at the scrape, or in the last reading pass for the "
    "sensor sources beyond hwmon), else 0.";
// The sample time is counted in days and is turned into Unix seconds with this.
constexpr double kSecondsPerDay = 86400.0;

// The slots of the sensor sources other than hwmon, keyed by the source that
// filled them; hwmon's own sensors and those of the chips beyond hwmon come
// whole from the scrape instead.
void AddSourceSlots(tMetricsText& m, const tReadingSet& rs, const tSettings& settings,
                    bool hwmonLive) {
    // One row per sensor kind; the value, source and name arrays are indexed by the same slot
    // number 0..9.
    struct tKind {
        char letter;
        const int16_t* values;
        const std::array<const char*, 10>* sources;
        const std::array<std::string, 10>* names;
    };
    const tKind kinds[] = {{'T', rs.sample.T, &rs.sourceT, &settings.nameT},
                           {'V', rs.sample.V, &rs.sourceV, &settings.nameV},
                           {'F', rs.sample.F, &rs.sourceF, &settings.nameF}};
    for (const tKind& kind : kinds) {
        for (size_t n = 0; n < 10; ++n) {
            // Fan values are taken through ReportedFan rather than straight from rs.sample.F.
            const int16_t value = kind.letter == 'F' ? ReportedFan(rs, n) : kind.values[n];
            // A slot without a value gets no series at all, not even its info line.
            if (value == kNoValue16) continue;
            const char* source = (*kind.sources)[n];
            // A slot with no recorded source is labelled chip="slot".
            if (source == nullptr) source = "slot";
            // With a live scrape, hwmon slots and slots of chips in rs.extraChips are skipped
            // because the scrape already wrote those sensors by {chip,sensor}; without one they
            // are written here so the page still has them.
            if (hwmonLive &&
                (std::string_view(source) == "hwmon" ||
                 std::any_of(rs.extraChips.begin(), rs.extraChips.end(),
                             [&](const tExtraChip& chip) { return chip.source == source; })))
                continue;
            // The sensor label is the letter and the 1-based slot, so index 2 of the voltages is
            // "V3".
            const std::string sensor = kind.letter + std::to_string(n + 1);
            const std::initializer_list<tMetricLabel> labels{{"chip", source}, {"sensor", sensor}};
            switch (kind.letter) {
                case 'T':
                    // Temperatures and voltages are held in hundredths: 4525 becomes 45.25.
                    m.Add("calorix_temperature_celsius", "gauge", "Temperature of a sensor.",
                          value / 100.0, labels);
                    break;
                case 'V':
                    m.Add("calorix_voltage_volts", "gauge", "Voltage of a sensor.", value / 100.0,
                          labels);
                    break;
                default:
                    // A fan reads its speed, or (below zero) the duty its controller gives it.
                    if (value >= 0) {
                        m.Add("calorix_fan_speed_rpm", "gauge",
                              "Fan speed in revolutions per minute.", value, labels);
                    } else {
                        // The duty is negated and held in ten-thousandths: -5000 becomes a ratio
                        // of 0.5.
                        m.Add("calorix_fan_duty_ratio", "gauge",
                              "Duty of a fan that reports no speed.", -value / 10000.0, labels);
                    }
            }
            // The info series has the value 1 and carries the names in its labels; these slots
            // have no kernel label, so label is empty and slot repeats sensor.
            m.Add("calorix_sensor_info", "gauge",
                  "Names of a sensor: the kernel's label, and the slot and name the user sees.", 1,
                  {{"chip", source},
                   {"sensor", sensor},
                   {"label", ""},
                   {"slot", sensor},
                   {"name", (*kind.names)[n]}});
        }
    }
}

}  // namespace

// The mutex makes concurrent scrapes take turns over the reader objects, which are members used by
// every call.
void tLiveMetrics::Append(tMetricsText& out, const tSettings& settings, const tReadingSet* pass) {
    const std::lock_guard lock(m_mutex);
    // An empty list that outlives the call, used when there is no pass to take chips from.
    static const std::vector<tExtraChip> kNoChips;
    const bool hwmon =
        m_sensors.Append(out, m_root, settings, pass != nullptr ? pass->extraChips : kNoChips);
    const bool network = m_network.Append(out, m_root);
    const bool fileSystems = m_fileSystems.Append(out, m_root);
    const bool thermalZones = m_thermalZones.Append(out, m_root);
    const bool powerSupplies = m_powerSupplies.Append(out, m_root);
    // The process series have no source_up entry; only the five readers below report whether they
    // could read.
    m_process.Append(out, m_processRoot);
    for (const auto& [source, up] :
         {std::pair{"hwmon", hwmon}, std::pair{"network", network},
          std::pair{"filesystem", fileSystems}, std::pair{"thermal_zone", thermalZones},
          std::pair{"power_supply", powerSupplies}}) {
        out.Add("calorix_source_up", "gauge", kSourceUpHelp, up ? 1 : 0, {{"source", source}});
    }
    // Without a pass nothing is known about the sources beyond hwmon, so they get no source_up
    // series.
    if (pass == nullptr) return;
    // The sources beyond hwmon as the last pass ran them; a source that gave
    // chips counts as read even where the pass does not list it.
    std::vector<std::pair<std::string_view, bool>> extra(pass->extraSources.begin(),
                                                         pass->extraSources.end());
    // A chip's source not listed by the pass is added as up, since it produced chips; listed
    // sources keep the pass's own flag, even when false.
    for (const tExtraChip& chip : pass->extraChips) {
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const auto& known) { return known.first == chip.source; }))
            extra.emplace_back(chip.source, true);
    }
    for (const auto& [source, up] : extra) {
        out.Add("calorix_source_up", "gauge", kSourceUpHelp, up ? 1 : 0, {{"source", source}});
    }
}

// The live part is written first and AddSourceSlots is told whether it ran, which decides who
// writes the hwmon slots.
std::string FormatMetrics(const tReadingSet& rs, const tSettings& settings, tLiveMetrics* live,
                          const tServedGuard* guard) {
    tMetricsText m;
    if (live != nullptr) live->Append(m, settings, &rs);
    AddSourceSlots(m, rs, settings, live != nullptr);

    // Values here are already in base units, ready for the one helper below.
    std::map<std::string, double> single;  // unlabelled slots by report key
    for (const tReportSlot& slot : CollectReportSlots(rs, settings)) {
        // Hidden slots and slots without a stored value give nothing.
        if (!slot.shown || !slot.stored) continue;
        const double value = double(*slot.stored);
        switch (slot.unit) {
            // Loads are held in ten-thousandths: 7500 becomes 0.75.
            case tReportUnit::Load:
                m.Add("calorix_cpu_load_ratio", "gauge", "Processor load of a slot, 0 to 1.",
                      value / 10000.0, {{"slot", slot.key}});
                break;
            case tReportUnit::Kilobytes:
                // The network slots' kilobyte counts wrap; the interfaces'
                // own counters are read at the scrape instead.
                if (!slot.key.starts_with("Net")) single[slot.key] = value * kKilobyte;
                break;
            case tReportUnit::ClockKHz:
                // A clock of 3600000 kHz becomes 3600000000 Hz.
                single[slot.key] = value * 1000.0;
                break;
            case tReportUnit::Temperature:
            case tReportUnit::Voltage:
            case tReportUnit::Fan:
                // These kinds were written per source by AddSourceSlots or by the scrape.
                break;  // by source, above
            default:
                // All other units are taken as they are stored.
                single[slot.key] = value;
        }
    }
    // Writes the family calorix_<family> only when the key was collected; a missing slot leaves
    // the family out.
    auto one = [&](const char* key, std::string_view family, const char* type, const char* help,
                   double scale = 1.0) {
        if (const auto found = single.find(key); found != single.end()) {
            m.Add("calorix_" + std::string(family), type, help, found->second * scale);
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
        // Slots whose drive has no size are skipped; the slot label is 1-based, so index 0 is
        // "Disk1".
        if (disk.total <= 0) continue;
        const std::string slot = "Disk" + std::to_string(n + 1);
        m.Add("calorix_disk_free_bytes", "gauge", "Free space of a disk slot's drive.",
              double(disk.free) * kKilobyte, {{"slot", slot}, {"name", disk.label}});
        m.Add("calorix_disk_size_bytes", "gauge", "Size of a disk slot's drive.",
              double(disk.total) * kKilobyte, {{"slot", slot}, {"name", disk.label}});
    }
    // The battery series appear only with a full-charge value; a missing remaining value becomes
    // NaN, which Add drops, so only its series is left out.
    if (single.contains("batteryFull")) {
        const double full = single["batteryFull"];
        const double remaining =
            single.contains("batteryRemaining") ? single["batteryRemaining"] : std::nan("");
        if (rs.batRelative) {
            // Relative figures carry no unit; only their ratio means something.
            if (full > 0) {
                m.Add("calorix_battery_charge_ratio", "gauge", "Remaining battery charge, 0 to 1.",
                      remaining / full);
            }
        } else {
            // mWh to joules.
            m.Add("calorix_battery_remaining_joules", "gauge", "Remaining battery energy.",
                  remaining * 3.6);
            m.Add("calorix_battery_full_joules", "gauge", "Battery energy when fully charged.",
                  full * 3.6);
        }
        // Mains power is reported only alongside a battery.
        one("onMains", "battery_on_mains", "gauge", "1 while running on mains power.");
    }
    one("uptime", "uptime_seconds", "gauge", "Time since the system started.");
    one("activeSeconds", "user_active_seconds_total", "counter",
        "Seconds the user was active, counted by the monitor.");
    // A time of 0 or one not finite means no pass ran, so neither its timestamp nor its duration
    // is written.
    if (rs.sample.time != 0 && std::isfinite(rs.sample.time)) {
        m.Add("calorix_sample_timestamp_seconds", "gauge",
              "Time of the reading pass, Unix seconds.",
              std::round((rs.sample.time - kUnixEpochDays) * kSecondsPerDay));
        m.Add("calorix_reading_pass_seconds", "gauge", "How long the last reading pass took.",
              rs.passSeconds);
    }
    if (rs.historySaveTime > 0) {
        // historySaveTime is already in seconds and is only rounded.
        m.Add("calorix_history_save_timestamp_seconds", "gauge",
              "Time of the last save of the histories, Unix seconds.",
              std::round(rs.historySaveTime));
    }
    // The value is a constant 1; the labels carry the data.
    m.Add("calorix_build_info", "gauge", "The monitor's version and the commit it was built from.",
          1, {{"version", ProductVersion()}, {"commit", BuildCommit()}});
    if (guard != nullptr) AppendGuardMetrics(m, *guard);
    // The textfile series are formatted on their own and joined after this page's families, not
    // grouped into them.
    return m.Text() + FormatTextfileMetrics(rs.textfile.get());
}

}  // namespace cx

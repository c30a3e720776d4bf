#pragma once
// The monitor's page for Prometheus (/metrics). Two kinds of series, one per
// thing each, so sum() over a name never counts one sensor or adapter twice:
//   - read at the scrape (tLiveMetrics): every hwmon sensor keyed by
//     {chip,sensor} with its limits (and so, from the last reading pass, the
//     sensors of the chips beyond hwmon and their own series), whether it answered
//     (calorix_sensor_up) and an info series carrying the names, every network interface by
//     {device} from the kernel's 64-bit counters, every real file system by
//     {device,mountpoint,fstype}, and the monitor's own process (process_*), the thermal zones no
//     hwmon chip shows and the power supplies, and whether each of the first sources could be read
//     at all (calorix_source_up{source});
//   - from the last reading pass: the slots the other sensor sources filled,
//     keyed {chip=<source>,sensor=<slot>}, the processor loads and clock,
//     memory, the disk slots, the battery, the uptime, the pass's duration,
//     the last history save and the build.
// Values are in base units (degrees Celsius, volts, bytes, hertz, seconds,
// ratios).
#include <mutex>
#include <string>

#include "monitor/publish/GuardMetrics.h"
#include "monitor/publish/PowerMetrics.h"
#include "monitor/publish/SensorMetrics.h"
#include "monitor/publish/SystemMetrics.h"
#include "readings/ReadingSet.h"
#include "settings/Settings.h"

namespace cx {

// The content type of the text format.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// What a scrape reads from the kernel's files: the system under `root` (a
// copy of /sys and /proc in tests), the monitor's own process under
// `processRoot`. Safe for several server threads: scrapes take turns.
class tLiveMetrics {
public:
    explicit tLiveMetrics(std::string root = "/", std::string processRoot = "/")
        : m_root(std::move(root)), m_processRoot(std::move(processRoot)) {}

    // `pass`: the reading set the page is for, whose chips beyond hwmon
    // join the hwmon chips and whose sources beyond hwmon say whether they read.
    void Append(tMetricsText& out, const tSettings& settings, const tReadingSet* pass = nullptr);

private:
    std::mutex m_mutex;
    std::string m_root, m_processRoot;
    tSensorMetrics m_sensors;
    tNetworkMetrics m_network;
    tFileSystemMetrics m_fileSystems;
    tProcessMetrics m_process;
    tThermalZoneMetrics m_thermalZones;
    tPowerSupplyMetrics m_powerSupplies;
};

// The page for one sample, with the series read at the scrape when `live` is
// given. `settings` needs the slot names, OrderHwmon and ReadHwmon. Slots
// without a value are left out, and so is a family without any sample. With
// `guard`, its alarms in force and the limits it watched join the page.
std::string FormatMetrics(const tReadingSet& rs, const tSettings& settings,
                          tLiveMetrics* live = nullptr, const tServedGuard* guard = nullptr);

}  // namespace cx

/*
 * Gives each step that Linux answers a freshly made source; AddSystemSources replaces whatever
 * source a step held before and leaves every other step of tReadingSources as it was.
 */
#include "readings/SystemSources.h"

#include "readings/Batteries.h"
#include "readings/CPUUsage.h"
#include "readings/DiskSpace.h"
#include "readings/DrmGpus.h"
#include "readings/Hwmon.h"
#include "readings/MemoryStatus.h"
#include "readings/NetworkAdapters.h"
#include "readings/Nvml.h"
#include "readings/ProcessorClock.h"
#include "readings/TextfileFolder.h"
#include "readings/ThermalZones.h"
#include "readings/UdisksDrives.h"
#include "readings/Uptime.h"

namespace cx {

// Each assignment releases the step's earlier source through its unique_ptr, so calling this twice
// leaves one source per step.
void AddSystemSources(tReadingSources& sources) {
    sources.nvml = std::make_unique<tNvmlSource>();
    sources.drm = std::make_unique<tDrmGpuSource>();
    sources.textfile = std::make_unique<tTextfileFolderSource>();
    sources.udisks = std::make_unique<tUdisksDrivesSource>();
    sources.hwmon = std::make_unique<tHwmonSource>();
    sources.freq = std::make_unique<tProcessorClockSource>();
    sources.cpu = std::make_unique<tCPUUsageSource>();
    sources.thermalZones = std::make_unique<tThermalZoneSource>();
    sources.net = std::make_unique<tNetworkSource>();
    sources.batteryList = std::make_unique<tBatteryListSource>();
    sources.batteries = std::make_unique<tBatterySource>();
    sources.disk = std::make_unique<tDiskSource>();
    sources.mem = std::make_unique<tMemorySource>();
    sources.upTime = std::make_unique<tUptimeSource>();
}

}  // namespace cx

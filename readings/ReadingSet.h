#pragma once
// The reading set: the current sample pair and the program-wide values beside
// it. One instance per program, filled by the reading pass and read by the
// histories, the pictures and the windows.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "readings/ExtraChips.h"
#include "readings/Sample.h"

namespace cx {

struct tTextfileSnapshot;  // readings/TextfileFolder.h

// One network interface as seen in the last pass.
struct tNetMon {
    std::string description;  // the adapter's description, trimmed
    std::string ipText;       // AdapterIPText
    std::string macText;      // MacToText
    uint32_t lastChange = 0;  // last-change stamp of the previous pass (detects a reset)
};

// One drive of the last disk scan.
struct tDiskMon {
    std::string name;         // the root without its trailing separator
    std::string volumeLabel;
};

// The readings of one disk slot from the last disk step.
struct tDiskSlotReading {
    std::string label;  // display label: the slot's identity from its first blank on
    int64_t total = 0;  // KB
    int64_t free = 0;   // KB available to the user
};

struct tBOINCActiveTask {
    std::string projectText;  // project host name, two blanks, "v" and the application version
    std::string resultName;
    std::string cpuTimeText;
    double fractionDone = 0;  // 0..1
};

struct tBOINCProject {
    double userTotalCredit = 0, userAverageCredit = 0;
    double hostTotalCredit = 0, hostAverageCredit = 0;
    std::string projectName;
};

// A temperature limit a hwmon chip publishes that is ignored as implausible
// (see readings/ChipLimits.h).
struct tIgnoredChipLimit {
    std::string chipId;      // the chip's name that stays from boot to boot
    std::string chipName;    // its "name" file ("nvme")
    std::string sensor;      // "temp1"
    std::string label;       // the sensor's label ("Composite")
    std::string limit;       // "max" or "crit"
    int32_t hundredths = 0;  // the chip's value, hundredths of a degree Celsius
    std::string why;         // "below 40 °C", ...
    bool operator==(const tIgnoredChipLimit&) const = default;
};

// A hwmon temperature or fan that no slot shows, with the limits of its chip
// the guard watches it against. Only sensors with such a limit are listed.
struct tChipSensor {
    std::string key;    // chip id and kernel sensor name: "platform_nct6775.656/temp3"
    std::string label;  // chip name and sensor label: "nct6775 SYSTIN"
    bool fan = false;
    // Read in this pass; false while its input cannot be read or its chip
    // has gone (the sensor then stays listed with its last limits).
    bool present = false;
    int32_t value = 0;  // hundredths of a degree Celsius, or rpm
    // Temperatures: the chip's plausible tempN_max and tempN_crit in
    // hundredths of a degree; fans: fanN_min in rpm as `warn`. 0: none.
    int32_t warn = 0, crit = 0;
};

struct tReadingSet {
    // The records are packed, so each starts on an 8-byte boundary here to keep
    // its time stamp and 32-bit fields where references to them are safe.
    alignas(8) tSample sample{};
    alignas(8) tSample2 sample2{};

    int32_t maxClock = 0;         // kHz, highest clock seen or reported as the maximum
    int32_t memTotal = 0;         // KB; 0 = unknown
    int32_t pageTotal = 0;        // commit limit, KB
    int32_t batDesign = 0;        // designed capacity of a worn battery, else 0; reset every pass
    uint8_t batRelative = 0;      // 1 = capacities are relative figures; reset every pass
    uint32_t uptime = 0;          // seconds since the system started
    uint16_t uptimeDays = 0, uptimeHours = 0, uptimeMinutes = 0, uptimeSeconds = 0;
    uint8_t processorCount = 0;   // processors whose load is measured; 0 = unknown
    int32_t passCounter = 0;      // reading passes since start
    // The limits the hwmon sensor feeding a temperature slot publishes
    // (tempN_max, tempN_crit), hundredths of a degree Celsius; 0 where the
    // slot has no such sensor or the sensor no such limit. Set every pass.
    // Only limits that pass the plausibility rule of readings/ChipLimits.h
    // are here; the ones it ignores are in ignoredMaxT and ignoredCritT.
    std::array<int32_t, 10> sensorMaxT{}, sensorCritT{};
    std::array<int32_t, 10> ignoredMaxT{}, ignoredCritT{};
    // Every implausible temperature limit of every chip, as the last scan of
    // the chips found them (in or outside the slots).
    std::vector<tIgnoredChipLimit> ignoredChipLimits;
    // The hwmon temperatures and fans outside the slots that have a limit of
    // their chip's. Set every pass (empty while hwmon is not read).
    std::vector<tChipSensor> chipSensors;
    // The chips of the sources beyond hwmon with this pass's values
    // (readings/ExtraChips.h). Emptied at the start of every pass.
    std::vector<tExtraChip> extraChips;
    // The sources beyond hwmon that ran in this pass ("nvml", "drm",
    // "udisks2", "textfile") and whether each read without failing.
    std::vector<std::pair<const char*, bool>> extraSources;
    // The *.prom files of the textfile folder as the last pass found them,
    // for /metrics to give again; null while the folder is off. Emptied at
    // the start of every pass.
    std::shared_ptr<const tTextfileSnapshot> textfile;
    double passSeconds = 0;      // how long the last reading pass took
    double historySaveTime = 0;  // Unix seconds of the last history save; 0: none yet

    // The source that last changed each temperature, voltage and fan slot
    // ("hwmon", "speedfan", ...), null while none has. Lets the metrics key a
    // slot's reading by where it came from.
    std::array<const char*, 10> sourceT{}, sourceV{}, sourceF{};
    // Whether each slot's value comes from a shared-memory block that gave
    // no new reading in this pass: its bytes stood still and its writer is
    // not known to run, or its time stamp stands still, so the value is the
    // last one it left. The slot keeps its value; the guard counts it as
    // missing. Set by the pass for the slots of every source it runs.
    std::array<bool, 10> staleT{}, staleV{}, staleF{};
    // Whether each fan slot's input could not be read in this pass (its
    // file gone or failing): the slot holds the no-value marker, as for a
    // stopped fan, but the fan is lost, not stalled. Set every pass.
    std::array<bool, 10> unreadableF{};
    // The fan slots whose fan read 0 this pass: a fan slot never keeps 0 (it
    // holds the no-value marker), and this tells a stopped fan from a missing
    // one for the reports. Set every pass.
    std::array<bool, 10> stoppedF{};

    std::vector<tNetMon> netMon;
    std::vector<tDiskMon> diskMon;
    std::array<tDiskSlotReading, 8> diskSlots;  // disk slots 1..8
    std::vector<tBOINCActiveTask> boincTasks;
    std::vector<tBOINCProject> boincProjects;
    std::vector<std::string> batteryDevices;

    // Name-refresh flags: raised by InitReadings, lowered by a source once it
    // has named the slots.
    bool refreshSpeedFanNames = false;
    bool refreshCPUIDNames = false;
    bool refreshEverestNames = false;
    // True when SpeedFan's block was read in the current pass: its sensor
    // names are taken only then, so an old configuration file of a SpeedFan
    // that is not running names nothing. Lowered by the pass before the
    // SpeedFan step, raised by the SpeedFan source.
    bool speedFanBlockRead = false;
};

}  // namespace cx

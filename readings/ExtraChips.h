#pragma once
// Sensors that do not come from /sys/class/hwmon: NVIDIA GPUs through NVML,
// drives through udisks2, the series of the textfile folder. Each such source
// is a reading source that runs before the hwmon source in every pass and
// appends its chips, with this pass's values, to the reading set's
// extraChips. Everything the hwmon chips feed (the slots bound by a sensor's
// identity, the guard and its limits, /metrics, the JSON sample, cxread and
// the editor's slot binding) takes these chips from there in the same way.
#include <string>
#include <utility>
#include <vector>

namespace cx {

// What a sensor measures, as a slot kind: temperatures in degrees Celsius,
// fans in rpm, voltages in volts.
enum class tExtraKind { Temperature, Fan, Voltage };

struct tExtraSensor {
    tExtraKind kind = tExtraKind::Temperature;
    // The sensor's name within its chip; stays from boot to boot ("temp1",
    // "gpu", "fan1"). With the chip's id it is the sensor's key.
    std::string sensor;
    // What the user sees beside the chip's name ("GPU", "Composite").
    std::string label;
    // Read in this pass. False while the sensor answers an error, its device
    // has gone or sleeps: the sensor is lost, its value is never used.
    bool present = false;
    double value = 0;  // degrees Celsius, rpm or volts
    // Temperatures: the device's own limits in degrees Celsius (a GPU's
    // slowdown and shutdown thresholds, a drive's); fans: the minimum rpm in
    // `max`. 0: none. The consumers apply the plausibility rule of
    // readings/ChipLimits.h, as for a hwmon chip's limits.
    double max = 0, crit = 0;
    // The device says of itself that it is failing (a drive's SMART
    // assessment): an alarm through every outlet, whatever the value.
    bool failing = false;
    // Set by the hwmon step of the pass, not by the source: the slot
    // (0-based, of the kind's T, F or V slots) that shows this sensor, -1
    // for none.
    int slot = -1;
};

// A reading of a chip that fills no slot: a GPU's power draw, utilisation,
// memory or clocks. Published on /metrics as
// family{chip="<id>",<labels>} value.
struct tExtraMetric {
    std::string family;  // "calorix_gpu_power_watts"
    std::string help;    // the family's HELP text
    bool counter = false;
    std::vector<std::pair<std::string, std::string>> labels;  // beyond chip
    double value = 0;  // base units: watts, joules, bytes, hertz, ratios
};

struct tExtraChip {
    // The reading source: "nvml", "udisks2", "textfile", "drm".
    std::string source;
    // A name that stays from boot to boot and is unique among all chips,
    // of the same form as a hwmon chip's id: a PCI device's path below
    // sys/devices with '/' as '_' ("pci0000:00_0000:00:01.0_0000:01:00.0"),
    // a drive's identity as /dev/disk/by-id names it ("ata-WDC_WD40_WX12").
    std::string id;
    // The driver's name as a hwmon chip's "name" file gives it ("nvidia",
    // "drive", "textfile"); a slot is bound to a sensor as "name:label".
    std::string name;
    std::vector<tExtraSensor> sensors;
    std::vector<tExtraMetric> metrics;
};

}  // namespace cx

#pragma once
// Every temperature, fan and voltage the monitor can read: the hwmon chips
// and the chips beyond hwmon of one pass (readings/ExtraChips.h), with the
// slot each shows as the reading pass lays the slots out. The metrics take
// the slots of the sensors they publish from here, cxread lists the whole
// catalogue with values and limits, and the options editor offers every
// sensor by name for a slot's binding.
#include <string>
#include <vector>

#include "readings/ExtraChips.h"
#include "readings/Hwmon.h"

namespace cx {

// The chips in the order of the running slot numbers (the hwmon chips, then
// the chips beyond hwmon in the order of the pass) and the slot of each
// input, as AssignHwmonSlots gives them.
struct tSensorLayout {
    std::vector<tHwmonChip> chips;
    size_t hwmonCount = 0;  // chips[hwmonCount + k] is extraChips[k]
    // The slot (0-based) of each input of each chip, -1 for none; not "slots",
    // which Qt takes for a keyword.
    std::vector<std::vector<int>> inputSlots;
};

// Lays the slots out over `hwmonChips` (as ScanHwmonChips gives them) and
// `extraChips` under `bindings`; with `owners`, sensors keep the slots they
// were given before, as in the reading pass.
tSensorLayout LayOutSensors(std::vector<tHwmonChip> hwmonChips,
                            const std::vector<tExtraChip>& extraChips,
                            const tHwmonBindings& bindings, tHwmonSlotOwners* owners = nullptr);

// "T3", "F1", "V10" for a 0-based slot of a kind; empty for none (-1).
std::string SlotName(tHwmonKind kind, int slot);

// One sensor of the catalogue.
struct tCatalogueSensor {
    tHwmonKind kind = tHwmonKind::Temperature;
    std::string sensor;  // its name within its chip: "temp1", "gpu"
    std::string label;   // "Tctl", "GPU"; the sensor's name where it has no label
    bool present = false;
    double value = 0;  // degrees Celsius, rpm or volts; only while present
    // Temperatures: the chip's own limits in degrees Celsius and whether each
    // acts; fans: the chip's minimum rpm in `min`. 0: none.
    double max = 0, crit = 0, min = 0;
    tChipLimitVerdicts verdicts;
    std::string slot;  // the slot that shows it ("T3"), empty for none
    bool failing = false;
};

struct tCatalogueChip {
    std::string source;  // "hwmon", "nvml", "udisks2", "textfile", "drm"
    std::string id;      // stays from boot to boot
    std::string name;    // the driver's name ("k10temp", "nvidia")
    std::vector<tCatalogueSensor> sensors;
};

// The catalogue of a layout: hwmon inputs read from their files now, the
// sensors beyond hwmon with the values of `extraChips` (the pass the layout
// was made from).
std::vector<tCatalogueChip> ReadSensorCatalogue(const tSensorLayout& layout,
                                                const std::vector<tExtraChip>& extraChips);

// The whole catalogue of this machine under `root` and one pass's extra
// chips, slots laid out afresh under `bindings`.
std::vector<tCatalogueChip> SensorCatalogue(const std::string& root,
                                            const std::vector<tExtraChip>& extraChips,
                                            const tHwmonBindings& bindings);

// The catalogue for a person, grouped by chip as `sensors` prints it: per
// sensor its label, name, value with unit ("-" when it has none), the chip's
// limits (an ignored one with the reason), the slot that shows it and
// "FAILING" where the device reports so.
std::string FormatSensorCatalogue(const std::vector<tCatalogueChip>& catalogue);

// The catalogue as a JSON array of chips {source, id, name, sensors: [{sensor,
// label, kind, unit, value (null without one), max, crit, min (null: none),
// maxIgnored, critIgnored (the reason, null: acts or none), slot (null:
// none), binding, failing}]}.
std::string SensorCatalogueJson(const std::vector<tCatalogueChip>& catalogue);

// How a slot is bound to a sensor in the OrderHwmon section: "name:label"
// ("nvidia:GPU").
std::string SlotBinding(const tCatalogueChip& chip, const tCatalogueSensor& sensor);

// What the options editor offers a slot of `kind` to be bound to: every
// sensor of that kind as its binding, in the order of the catalogue, each
// binding once (two chips alike in name and label share one).
std::vector<std::string> SlotBindingChoices(const std::vector<tCatalogueChip>& catalogue,
                                            tHwmonKind kind);

}  // namespace cx

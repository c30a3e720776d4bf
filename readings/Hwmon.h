#pragma once
// Linux's own sensors: the chips of /sys/class/hwmon. Temperatures fill T1..,
// fans F1.. and voltages V1.. with running slot numbers over the chips in a
// stable order, unless a slot is bound to one sensor by "chip:label".
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "readings/ChipLimits.h"
#include "readings/ExtraChips.h"
#include "readings/HeldFiles.h"
#include "readings/ReadingContext.h"

namespace cx {

enum class tHwmonKind { Temperature, Fan, Voltage };

// One input of a chip: temp<i>_input, fan<i>_input or in<i>_input. A
// sensor of a chip beyond hwmon (readings/ExtraChips.h) takes the same form:
// its place in its chip's sensors as the index, its own name as the sensor,
// and no file.
struct tHwmonInput {
    tHwmonKind kind = tHwmonKind::Temperature;
    int index = 0;
    // The sensor's name within its chip ("temp1", "gpu"); empty: the
    // kernel's name from kind and index.
    std::string sensor;
    std::string path;   // the _input file; empty for a sensor beyond hwmon
    std::string label;  // the _label file, else the input's name ("temp1")
    // A temperature's own limits (tempN_max, tempN_crit) in millidegrees,
    // read when the chip is scanned; 0 where the chip publishes none.
    int64_t maxRaw = 0, critRaw = 0;
    // Whether each limit acts (readings/ChipLimits.h).
    tChipLimitVerdicts verdicts;
    // A fan's own minimum (fanN_min) in rpm; 0 where the chip publishes none.
    int64_t minRaw = 0;
};

struct tHwmonChip {
    // "hwmon", or the source of a chip beyond hwmon ("nvml", "udisks2", ...).
    std::string source = "hwmon";
    std::string name;     // the chip's "name" file
    std::string sortKey;  // the path of the device behind the chip
    // A name that stays from boot to boot: the device path below sys/devices
    // with '/' as '_' ("pci0000:00_0000:00:18.3"), unique among the chips.
    std::string id;
    std::string directory;            // the hwmonN entry, which changes from boot to boot
    std::vector<tHwmonInput> inputs;  // temperatures, fans, voltages, each by index
};

// The id of the chip of the device at `devicePath` (a real path, as
// canonical() gives it): its path below <root>/sys/devices with '/' as '_'
// ("pci0000:00_0000:00:01.0_0000:01:00.0"); a device elsewhere keeps its
// whole path so. The GPU sources give their chips ids by the same rule, so a
// GPU's extras sit on the chip id of its hwmon sensors.
std::string DeviceChipId(const std::string& root, const std::string& devicePath);

// Splits an attribute name such as "temp12_input" into kind and index.
bool ParseHwmonInputName(std::string_view fileName, tHwmonKind& kind, int& index);

// The chips under <root>/sys/class/hwmon ordered by the device behind each
// and their name, with their inputs.
std::vector<tHwmonChip> ScanHwmonChips(const std::string& root);

// A chip of a source beyond hwmon in the form of a hwmon chip, so slots,
// limits and keys treat both alike: its sensors in the order of their kinds
// (temperatures, fans, voltages), each kind in the order the source gave,
// their limits judged by the plausibility rule. The identity of its sensors
// carries the source and the chip's id, so it is never a hwmon chip's.
tHwmonChip ChipOfExtra(const tExtraChip& extra);

// Whether two chips beyond hwmon are laid out alike: the same chip, sensors,
// labels and limits (the values aside), so they take the same slots.
bool SameExtraLayout(const tExtraChip& a, const tExtraChip& b);

// The name of an input within its chip: its own, else the kernel's ("temp3").
std::string HwmonSensorName(const tHwmonInput& input);

// The temperature limits of the chips that are ignored as implausible.
std::vector<tIgnoredChipLimit> IgnoredChipLimits(const std::vector<tHwmonChip>& chips);

// A slot bound to one sensor by the optional "OrderHwmon" section, key form
// "T3", "F1", "V10" and value form "chip:label" (T3=coretemp:Package id 0).
using tHwmonBindings = std::map<std::string, std::string>;

// The sensor each slot was given to, by kind (temperature, fan, voltage) and
// slot, as HwmonInputIdentity gives it; empty for a slot never given.
using tHwmonSlotOwners = std::array<std::array<std::string, 10>, 3>;

// The slot (0-based) each input of each chip fills under `bindings`, -1 for an
// input beyond the slots: bound inputs take their slot, the others running
// numbers over the chips in order that step over the bound slots. With
// `owners`, a sensor keeps the slot it was given before, running numbers
// also step over the slots given to sensors that are gone, and the owners
// are brought up to date: a chip that goes away leaves its slots empty
// rather than letting the next chip's sensors slide into them.
std::vector<std::vector<int>> AssignHwmonSlots(const std::vector<tHwmonChip>& chips,
                                               const tHwmonBindings& bindings,
                                               tHwmonSlotOwners* owners = nullptr);

// The identity of an input that stays while other chips come and go: the
// path of the chip's device, its name and the kernel's sensor name
// ("/sys/devices/platform/coretemp.0 coretemp/temp1"); for a chip beyond
// hwmon its source and id in place of the path ("nvml:pci0000:00_... nvidia/gpu").
std::string HwmonInputIdentity(const tHwmonChip& chip, const tHwmonInput& input);

// The key of an input as the metrics and the guard give it: the chip's id and
// the kernel's sensor name ("platform_nct6775.656/temp3").
std::string HwmonSensorKey(const tHwmonChip& chip, const tHwmonInput& input);

// Marks the slots the chips beyond hwmon fill (their sensors' `slot`, set by
// the hwmon step) with the chip's source ("nvml", "textfile", ...), so a
// slot's reading is keyed by where it came from. Run after the hwmon step.
void MarkExtraChipSlots(tReadingSet& rs);

class tHwmonSource : public IReadingSource {
public:
    tHwmonSource() = default;
    explicit tHwmonSource(const tHwmonBindings& bindings) { SetBindings(bindings); }

    // Replaces the slot bindings; keys or values that cannot be read are ignored.
    void SetBindings(const tHwmonBindings& bindings);

    // Reads every input into its slot, the sensors of the reading set's
    // extraChips (appended by the sources that ran before) after the hwmon
    // chips in the running order, as if they were chips of their own; their
    // slots are marked with the chip's source, and a sensor of theirs that
    // is not present holds no value, as an unreadable input does. Slots that still carry their
    // default label take "chip label" on the first pass that finds chips. When the settings'
    // OrderHwmon bindings differ from those seen at the last pass, they replace the current
    // bindings. A slot whose sensor has gone (its chip removed) holds no value, a fan's counts as
    // unreadable, and a temperature's keeps its sensor's last limits so its alarm is "lost", not
    // silently dropped. The temperatures and fans that no slot shows and that have a limit of their
    // chip's go to the reading set's chipSensors for the guard; one whose chip has gone stays there
    // without a value.
    void Read(tReadingContext& context) override;
    // The settings were loaded again: slots whose label is back at its
    // default take "chip label" again at the next pass.
    void SettingsReloaded() override { m_namesGiven = false; }

private:
    // Scans the hwmon chips again when their folder changed; true if so.
    bool RescanWhenChanged(const std::string& root);
    // The extra chips of m_chips anew from this pass's when their layout
    // (chips, sensors, labels, limits) changed; true if so.
    bool TakeExtraChips(const std::vector<tExtraChip>& extraChips);
    // Reads one input of m_chips, scaled for its slot; false when it has no
    // reading (its file cannot be read, or the sensor beyond hwmon is not
    // present).
    bool ReadInput(tReadingContext& context, size_t chip, size_t input, int16_t& value);
    // m_slots and m_gone from m_chips, m_bindings and m_owners; then the
    // sensors outside the slots.
    void Assign();
    // m_outside and m_goneOutside from m_chips, m_slots and what they held.
    void ListOutside();
    void ReadChips(tReadingContext& context);
    // The name a slot still at its default takes for input `input` of chip
    // `chip`: short, and distinct among the slots of its kind.
    std::string DefaultSlotName(size_t chip, size_t input) const;
    void ReadOutside(tReadingContext& context);

    // A temperature or fan outside the slots with a limit of its chip's.
    struct tOutsideInput {
        size_t chip = 0, input = 0;  // in m_chips
        tChipSensor sensor;          // key, label, limits; the value of the last pass
    };

    tHwmonBindings m_bindings;
    // The slot of each input of m_chips under m_bindings.
    std::vector<std::vector<int>> m_slots;
    // Who each slot was given to; reset when the bindings change.
    tHwmonSlotOwners m_owners;
    // The slots of each kind given to a sensor that the last scan did not find.
    std::array<std::vector<int>, 3> m_gone;
    // The acting limits each temperature slot's sensor had when last seen.
    std::array<int32_t, 10> m_lastMaxT{}, m_lastCritT{};
    std::vector<tOutsideInput> m_outside;
    // Sensors once outside the slots that the last scan did not find: listed
    // without a value and with their last limits, so the guard reports them
    // lost.
    std::vector<tChipSensor> m_goneOutside;
    // The settings' bindings as last applied; empty settings leave the
    // bindings given to the constructor in place.
    tHwmonBindings m_settingsBindings;
    // The hwmon chips of the last scan, then the chips beyond hwmon of the
    // last pass (m_chips[m_hwmonCount + k] is the pass's extraChips[k]).
    std::vector<tHwmonChip> m_chips;
    size_t m_hwmonCount = 0;
    // The chips beyond hwmon m_chips was made from (their values aside).
    std::vector<tExtraChip> m_extraSeen;
    // The hwmonN entries the chip list was built from; a change rescans.
    std::vector<std::string> m_entries, m_listing;
    std::string m_scannedRoot, m_base;
    bool m_namesGiven = false;
    // The chips' ignored limits reached the reading set since the last scan.
    bool m_ignoredGiven = false;
    tHeldFolder m_folder;
    tHeldFiles m_files;
    std::string m_buffer;
};

}  // namespace cx

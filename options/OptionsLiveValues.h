#pragma once
// The live values the editor writes into its slot check boxes after each of
// its own reading passes, worked out from the reading set without a window.
#include <array>
#include <string>

#include "readings/ReadingSet.h"
#include "settings/Settings.h"
#include "settings/ValueFormats.h"

namespace cx {

// What a slot without a value shows.
inline constexpr const char* kNoValueText = "- - -";

struct tLiveCaptions {
    std::array<std::string, kSensorSlots> t, v, f;
    // The limits the hwmon sensor of each temperature slot publishes itself
    // (tempN_max, tempN_crit), in °C; empty where it publishes none.
    std::array<std::string, kSensorSlots> sensorMaxT, sensorCritT;
    // A limit the sensor publishes that is implausible and ignored: "ignored
    // (20)"; empty where none is. The slot's grey hint shows it in place of
    // a limit that would apply.
    std::array<std::string, kSensorSlots> ignoredMaxT, ignoredCritT;
    std::array<std::string, kCpuSlots> cpu;
    std::array<std::string, kDiskSlots> disk;
};

// Temperatures by FormatTemperature; voltages as value ÷ 100 with "0.##" and
// the Volt text; fans as the whole number and the RPM text, or a negative
// value as a flow, (−value) ÷ 100 with "0.#" and the LH text; processor loads
// as value ÷ 100 with "0.#" and " %"; disks by FormatKilobytes of their total
// size. A slot holding its no-value marker, and a disk of size 0, show
// kNoValueText. A sensor's own limits are degrees Celsius with "0.#",
// whatever unit the temperatures show in, as the limit fields take them.
tLiveCaptions LiveCaptions(const tReadingSet& rs, const tValueFormatContext& context);

}  // namespace cx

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
    std::array<std::string, kCpuSlots> cpu;
    std::array<std::string, kDiskSlots> disk;
};

// Temperatures by FormatTemperature; voltages as value ÷ 100 with "0.##" and
// the Volt text; fans as the whole number and the RPM text, or a negative
// value as a flow, (−value) ÷ 100 with "0.#" and the LH text; processor loads
// as value ÷ 100 with "0.#" and " %"; disks by FormatKilobytes of their total
// size. A slot holding its no-value marker, and a disk of size 0, show
// kNoValueText.
tLiveCaptions LiveCaptions(const tReadingSet& rs, const tValueFormatContext& context);

}  // namespace cx

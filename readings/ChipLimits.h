#pragma once
// Whether a temperature limit a hwmon chip publishes (tempN_max, tempN_crit)
// is one to act on. Firmware fills these files with nonsense often enough:
// drives and ACPI zones report trip points of 20 °C or of 0, chips leave
// their register default (127, 255 °C or more), and some give a critical
// limit at or below their own maximum. Such a limit would raise alarms, or
// start the emergency power-off, on a healthy machine; it is ignored and
// said, and the user's own limit still applies.
#include <cstdint>
#include <string_view>

namespace cx {

// No chip's real maximum or critical limit lies below 40 °C (that is room
// temperature plus a little), and none above 150 °C (past the highest
// junction temperature silicon is rated for).
inline constexpr int64_t kChipLimitFloorMilli = 40000;
inline constexpr int64_t kChipLimitCeilingMilli = 150000;

enum class tChipLimitVerdict : uint8_t {
    None,          // the chip publishes no such limit
    Plausible,     // it acts
    BelowFloor,    // ignored
    AboveCeiling,  // ignored
    NotAboveMax,   // a critical limit at or below the chip's maximum: ignored
};

struct tChipLimitVerdicts {
    tChipLimitVerdict max = tChipLimitVerdict::None, crit = tChipLimitVerdict::None;
};

// Judges a sensor's maximum and critical limit in millidegrees (0: none).
// A critical limit at or below a plausible maximum is ignored; the maximum
// then still acts.
tChipLimitVerdicts JudgeChipLimits(int64_t maxMilli, int64_t critMilli);

// Why a limit is ignored: "below 40 °C", "above 150 °C", "not above the
// chip's own maximum"; empty for a limit that acts or is absent.
std::string_view ChipLimitWhy(tChipLimitVerdict verdict);

}  // namespace cx

/*
 * Sorts a hwmon chip's published maximum and critical limits into ones that act and ones that are
 * ignored, using fixed bounds, then gives the reason text shown for each ignored verdict.
 */
#include "readings/ChipLimits.h"

namespace cx {

namespace {

tChipLimitVerdict InRange(int64_t milli) {
    // Zero or a negative value counts as no limit. The bounds themselves pass, so 40000 and 150000
    // are both Plausible.
    if (milli <= 0) return tChipLimitVerdict::None;
    if (milli < kChipLimitFloorMilli) return tChipLimitVerdict::BelowFloor;
    if (milli > kChipLimitCeilingMilli) return tChipLimitVerdict::AboveCeiling;
    return tChipLimitVerdict::Plausible;
}

}  // namespace

tChipLimitVerdicts JudgeChipLimits(int64_t maxMilli, int64_t critMilli) {
    tChipLimitVerdicts verdicts{InRange(maxMilli), InRange(critMilli)};
    // Both limits must be plausible first: max 90000 with crit 85000, or crit 90000, makes crit
    // NotAboveMax.
    if (verdicts.crit == tChipLimitVerdict::Plausible &&
        verdicts.max == tChipLimitVerdict::Plausible && critMilli <= maxMilli)
        verdicts.crit = tChipLimitVerdict::NotAboveMax;
    return verdicts;
}

std::string_view ChipLimitWhy(tChipLimitVerdict verdict) {
    switch (verdict) {
        case tChipLimitVerdict::BelowFloor:
            return "below 40 °C";
        case tChipLimitVerdict::AboveCeiling:
            return "above 150 °C";
        case tChipLimitVerdict::NotAboveMax:
            return "not above the chip's own maximum";
        case tChipLimitVerdict::None:
        case tChipLimitVerdict::Plausible:
            break;
    }
    // None and Plausible have no reason, so they get an empty view.
    return {};
}

}  // namespace cx

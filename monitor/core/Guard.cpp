#include "monitor/core/Guard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/Formats.h"

namespace cx {

namespace {

constexpr double kFanDiskHysteresis = 0.10;  // a tenth of the limit

bool Beyond(const tWatch& w, double limit) {
    if (limit <= 0 || !w.armed) return false;
    return w.side == tLimitSide::Above ? w.value >= limit : w.value < limit;
}

// Back inside a limit by the hysteresis (or the limit is off, or the condition
// does not apply now).
bool Inside(const tWatch& w, double limit) {
    if (limit <= 0 || !w.armed) return true;
    return w.side == tLimitSide::Above ? w.value < limit - w.hysteresis
                                       : w.value > limit + w.hysteresis;
}

double LimitOf(const tWatch& w, tAlarmLevel level) {
    return level == tAlarmLevel::Critical ? w.crit : w.warn > 0 ? w.warn : w.crit;
}

}  // namespace

std::string_view AlarmLevelName(tAlarmLevel level) {
    switch (level) {
        case tAlarmLevel::None:
            return "cleared";
        case tAlarmLevel::Warning:
            return "warning";
        case tAlarmLevel::Critical:
            return "critical";
        case tAlarmLevel::Lost:
            return "lost";
        case tAlarmLevel::Failing:
            return "failing";
    }
    return "cleared";
}

std::vector<tAlarm> tGuard::Feed(const std::vector<tWatch>& watches, int readingsToRise) {
    const int needed = std::max(1, readingsToRise);
    std::vector<tAlarm> changes;
    // Each state fed in this pass carries its number; the others are the
    // slots no longer watched.
    ++m_pass;
    for (const tWatch& w : watches) {
        tState& st = m_states[w.slot];
        st.fedInPass = m_pass;
        st.alarm.slot = w.slot;
        st.alarm.name = w.name;
        st.alarm.unit = w.unit;
        st.alarm.mayPowerOff = w.mayPowerOff;
        const auto change = [&](tAlarmLevel level, double limit) {
            st.alarm.level = level;
            st.alarm.limit = limit;
            changes.push_back(st.alarm);
        };

        // Said once when it starts; it clears when the watch goes.
        if (w.failing) {
            if (st.alarm.level != tAlarmLevel::Failing) change(tAlarmLevel::Failing, 0);
            continue;
        }
        if (!w.present || w.stale) {
            st.beyondWarn = st.beyondCrit = st.insideWarn = st.insideCrit = 0;
            if ((w.canBeLost || w.stale) && st.seen && ++st.missing >= needed &&
                st.alarm.level != tAlarmLevel::Lost)
                change(tAlarmLevel::Lost, LimitOf(w, st.alarm.level));
            continue;
        }
        st.missing = 0;
        st.seen = true;
        st.alarm.value = w.value;
        // A slot that reports again has its "lost" cleared; its limits are then
        // judged from this reading on, as for a slot seen for the first time.
        if (st.alarm.level == tAlarmLevel::Lost) change(tAlarmLevel::None, st.alarm.limit);
        if (w.needsStart && !st.started) {
            if (w.value <= 0) continue;
            st.started = true;
        }

        st.beyondWarn = Beyond(w, w.warn) ? st.beyondWarn + 1 : 0;
        st.beyondCrit = Beyond(w, w.crit) ? st.beyondCrit + 1 : 0;
        st.insideWarn = Inside(w, w.warn) ? st.insideWarn + 1 : 0;
        st.insideCrit = Inside(w, w.crit) ? st.insideCrit + 1 : 0;
        tAlarmLevel level = st.alarm.level;
        // Clearing: as many readings in a row inside the limit by the
        // hysteresis as rising takes, so one cool reading of a throttling
        // processor ends nothing. A critical alarm that is not yet as long
        // inside the warning limit steps down to a warning.
        if (level == tAlarmLevel::Critical && st.insideCrit >= needed)
            level = st.insideWarn >= needed ? tAlarmLevel::None : tAlarmLevel::Warning;
        else if (level == tAlarmLevel::Warning && st.insideWarn >= needed && st.beyondCrit == 0)
            level = tAlarmLevel::None;
        // Rising: the set number of readings in a row beyond the limit.
        if (st.beyondCrit >= needed)
            level = tAlarmLevel::Critical;
        else if (st.beyondWarn >= needed && level == tAlarmLevel::None)
            level = tAlarmLevel::Warning;
        if (level != st.alarm.level)
            change(level, level == tAlarmLevel::None ? st.alarm.limit : LimitOf(w, level));
    }
    // Slots that are no longer watched (their limits switched off) end quietly:
    // an alarm still in force is cleared once.
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (it->second.fedInPass == m_pass) {
            ++it;
            continue;
        }
        if (it->second.alarm.level != tAlarmLevel::None) {
            tAlarm cleared = it->second.alarm;
            cleared.level = tAlarmLevel::None;
            changes.push_back(cleared);
        }
        it = m_states.erase(it);
    }
    return changes;
}

std::vector<tAlarm> tGuard::ActiveAlarms() const {
    std::vector<tAlarm> active;
    for (const auto& [slot, state] : m_states) {
        if (state.alarm.level != tAlarmLevel::None) active.push_back(state.alarm);
    }
    return active;
}

double WarningLimitOfSlot(const tReadingSet& rs, const tSettings& settings, size_t slot) {
    const int32_t own = settings.warnT[slot];
    return own == kLimitFromSensor ? rs.sensorMaxT[slot] / 100.0 : own;
}

double CriticalLimitOfSlot(const tReadingSet& rs, const tSettings& settings, size_t slot) {
    const int32_t own = settings.critT[slot];
    return own == kLimitFromSensor ? rs.sensorCritT[slot] / 100.0 : own;
}

std::vector<tWatch> GuardWatches(const tReadingSet& rs, const tSettings& settings) {
    std::vector<tWatch> watches;
    watches.reserve(2 * kSensorSlots + rs.chipSensors.size() + 1 + kDiskSlots);
    const tSample& s = rs.sample;
    const double hysteresis = settings.AlarmHysteresis;
    for (size_t n = 0; n < kSensorSlots; ++n) {
        tWatch w;
        w.warn = WarningLimitOfSlot(rs, settings, n);
        w.crit = CriticalLimitOfSlot(rs, settings, n);
        if (w.warn <= 0 && w.crit <= 0) continue;
        w.slot = "T" + std::to_string(n + 1);
        w.name = settings.nameT[n];
        w.unit = "°C";
        w.hysteresis = hysteresis;
        const int16_t t = s.T[n];
        w.present = t != kNoValue16;
        w.value = w.present ? t / 100.0 : 0;
        w.stale = rs.staleT[n];
        watches.push_back(std::move(w));
    }
    for (size_t n = 0; n < kSensorSlots; ++n) {
        const int32_t minimum = settings.minF[n];
        const int16_t f = s.F[n];
        // A fan driven by duty (negative values) has no speed to compare.
        if (minimum <= 0 || (f < 0)) continue;
        tWatch w;
        w.slot = "F" + std::to_string(n + 1);
        w.name = settings.nameF[n];
        w.unit = "rpm";
        w.side = tLimitSide::Below;
        (settings.critF[n] ? w.crit : w.warn) = minimum;
        w.hysteresis = minimum * kFanDiskHysteresis;
        // A stopped fan reads as "no value": for a fan that was turning that
        // is 0 rpm, the stall the limit is there for. A fan whose input could
        // not be read at all is no stall but a lost reading.
        w.present = !(f == kNoValue16 && rs.unreadableF[n]);
        w.value = f == kNoValue16 ? 0 : f;
        w.needsStart = true;
        w.stale = rs.staleF[n];
        watches.push_back(std::move(w));
    }
    for (const tChipSensor& sensor : rs.chipSensors) {
        tWatch w;
        w.slot = sensor.key;
        w.name = sensor.label;
        w.present = sensor.present;
        if (sensor.fan) {
            w.unit = "rpm";
            w.side = tLimitSide::Below;
            w.warn = sensor.warn;
            w.hysteresis = sensor.warn * kFanDiskHysteresis;
            w.value = sensor.value;
            w.needsStart = true;
        } else {
            w.unit = "°C";
            w.warn = sensor.warn / 100.0;
            w.crit = sensor.crit / 100.0;
            w.hysteresis = hysteresis;
            w.value = sensor.value / 100.0;
        }
        // A chip's own critical limit powers off only where the user said so.
        w.mayPowerOff = settings.ChipCritical;
        watches.push_back(std::move(w));
    }
    for (const tExtraChip& chip : rs.extraChips) {
        for (const tExtraSensor& sensor : chip.sensors) {
            if (!sensor.failing) continue;
            tWatch w;
            w.slot = chip.id + "/" + sensor.sensor + ":failing";
            w.name = chip.name + " " + (sensor.label.empty() ? sensor.sensor : sensor.label);
            w.present = sensor.present;
            w.value = sensor.present ? sensor.value : 0;
            w.canBeLost = false;
            w.mayPowerOff = false;
            w.failing = true;
            watches.push_back(std::move(w));
        }
    }
    if (settings.warnBat > 0) {
        tWatch w;
        w.slot = "Bat";
        w.name = "Battery";
        w.unit = "%";
        w.side = tLimitSide::Below;
        w.warn = settings.warnBat;
        w.hysteresis = hysteresis;
        w.present = s.BatFull > 0 && s.BatRemaining >= 0 && s.BatRemaining != kNoValue32;
        w.value = w.present ? std::min(100.0, 100.0 * s.BatRemaining / s.BatFull) : 0;
        w.armed = s.OnMains == 0;
        w.canBeLost = false;
        watches.push_back(std::move(w));
    }
    for (size_t n = 0; n < kDiskSlots; ++n) {
        if (!settings.enalDisk[n] || settings.alertDisk[n] <= 0) continue;
        const tDiskSlotReading& disk = rs.diskSlots[n];
        tWatch w;
        w.slot = "Disk" + std::to_string(n + 1);
        w.name = disk.label.empty() ? settings.driveDisk[n] : disk.label;
        w.unit = "MB";
        w.side = tLimitSide::Below;
        w.warn = settings.alertDisk[n] / 1024.0;  // the limit and the readings are in KB
        w.hysteresis = w.warn * kFanDiskHysteresis;
        w.present = disk.total > 0;
        w.value = disk.free / 1024.0;
        watches.push_back(std::move(w));
    }
    return watches;
}

std::string AlarmNumber(double value) {
    return TenthsText(value);
}

std::string AlarmLine(const tAlarm& alarm) {
    std::string line = "Alarm " + alarm.slot;
    if (!alarm.name.empty() && alarm.name != alarm.slot) line += " " + alarm.name;
    line += ": ";
    line += AlarmLevelName(alarm.level);
    if (alarm.level == tAlarmLevel::Lost) return line + " (no reading)";
    if (alarm.level == tAlarmLevel::Failing) return line + " (the device reports itself failing)";
    line += " " + AlarmNumber(alarm.value) + " " + alarm.unit;
    if (alarm.limit > 0) line += " (limit " + AlarmNumber(alarm.limit) + " " + alarm.unit + ")";
    return line;
}

}  // namespace cx

#pragma once
// The guard: limits on the readings and the alarms they raise. Fed once per
// reading pass with what it watches; it answers with the alarms that changed.
// An alarm rises after a number of consecutive readings beyond its limit and
// clears after as many consecutive readings back inside the limit by the
// hysteresis, so a value that wanders about the limit does not flap and a
// short dip ends nothing. A watched value that has a
// limit and stops reporting raises a "lost" alarm. Plain C++ with no clock of
// its own: the outlets (log, command, notification, countdown) live in the
// program.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "readings/ReadingSet.h"
#include "settings/Settings.h"

namespace cx {

// None is the state of a quiet slot; as a change it means "cleared".
// Failing: the device says of itself that it is failing (a drive's SMART
// assessment), whatever its reading; it powers nothing off.
enum class tAlarmLevel : uint8_t { None, Warning, Critical, Lost, Failing };

// "cleared", "warning", "critical", "lost", "failing": the words of the log
// lines, the command's CALORIX_LEVEL and the metrics.
std::string_view AlarmLevelName(tAlarmLevel level);

// Whether a value is in trouble above its limit (temperatures) or below it
// (fans, battery, free space).
enum class tLimitSide : uint8_t { Above, Below };

// One value the guard watches in a pass.
struct tWatch {
    // "T1", "F2", "Bat", "Disk3": the key of the alarm; for a chip's sensor
    // outside the slots its chip id and sensor name ("platform_nct6775.656/temp3").
    std::string slot;
    std::string name;  // the user's label of the slot; the chip and the sensor's label
    std::string unit;  // "°C", "rpm", "%", "MB"
    tLimitSide side = tLimitSide::Above;
    bool present = false;  // the slot has a value in this pass
    double value = 0;
    double warn = 0, crit = 0;  // 0: that level is off
    double hysteresis = 0;      // in the value's unit
    // False where the condition does not apply now (a battery on mains): the
    // value counts as inside its limits.
    bool armed = true;
    // Fans: only a fan that was seen turning above its minimum can stall.
    bool needsStart = false;
    // A value that may be absent for good (a battery that is not there) is
    // never "lost".
    bool canBeLost = true;
    // The value is the last one a shared-memory block was left with, not a
    // reading (the block's writer ended or stands still): it counts as
    // missing, and as many passes of it as of a missing value raise "lost",
    // whatever canBeLost says.
    bool stale = false;
    // Whether its critical alarm may start the emergency countdown: always
    // for the slots, for sensors outside them only with [PowerOff] ChipCritical.
    bool mayPowerOff = true;
    // The device reports itself failing: the alarm "failing" stands while
    // this holds, whatever the value and the limits. Such a watch is there
    // only while it holds; the alarm clears when it is no longer watched.
    bool failing = false;
};

// An alarm as it stands, or a change of one (level None: cleared).
struct tAlarm {
    std::string slot, name, unit;
    tAlarmLevel level = tAlarmLevel::None;
    double value = 0;         // the reading that made the change; the last reading while active
    double limit = 0;         // the limit crossed (for "lost" and "cleared" the last one in force)
    bool mayPowerOff = true;  // as the watch says in the latest pass
};

class tGuard {
public:
    // One pass: `readingsToRise` consecutive readings beyond a limit raise its
    // alarm, as many inside it by the hysteresis clear it (and as many
    // without a value raise "lost"). Returns the changes in
    // the order of the watches.
    std::vector<tAlarm> Feed(const std::vector<tWatch>& watches, int readingsToRise);

    // The alarms in force, ordered by slot.
    std::vector<tAlarm> ActiveAlarms() const;

private:
    struct tState {
        tAlarm alarm;            // level None while quiet
        int beyondWarn = 0;      // consecutive readings beyond the warning limit
        int beyondCrit = 0;      // ... beyond the critical limit
        int insideWarn = 0;      // consecutive readings inside the warning limit by the hysteresis
        int insideCrit = 0;      // ... inside the critical limit
        int missing = 0;         // consecutive readings without a value
        bool seen = false;       // a value has been seen since the limits were set
        bool started = false;    // a fan seen turning above its minimum
        uint64_t fedInPass = 0;  // the number of the last pass that watched it
    };
    std::map<std::string, tState> m_states;
    uint64_t m_pass = 0;
};

// The watches of one pass from the reading set and the settings: temperature
// slots with a warning or critical limit (their own or their sensor's), fans
// with a minimum, the battery with its warning level, the disks whose
// free-space alarm is on, and the hwmon temperatures and fans outside the
// slots against their chip's own plausible limits (tempN_max a warning,
// tempN_crit critical, fanN_min a warning), the sensors of the chips beyond
// hwmon that report themselves failing (keyed "<chip id>/<sensor>:failing").
// Temperatures and fans fed by a stale block are marked stale.
std::vector<tWatch> GuardWatches(const tReadingSet& rs, const tSettings& settings);

// The temperature limits of a slot in force, whole degrees or hundredths as
// the settings and the sensor give them, in degrees Celsius; 0 = off.
double WarningLimitOfSlot(const tReadingSet& rs, const tSettings& settings, size_t slot);
double CriticalLimitOfSlot(const tReadingSet& rs, const tSettings& settings, size_t slot);

// "Alarm T1 CPU: critical 88 °C (limit 85 °C)": the line of the logs.
std::string AlarmLine(const tAlarm& alarm);

// A value with at most one decimal, the point as separator ("88", "3.5").
std::string AlarmNumber(double value);

}  // namespace cx

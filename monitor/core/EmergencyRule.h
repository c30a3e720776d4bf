#pragma once
// The rules of the emergency power-off. While [PowerOff] EmergencyActive is
// on and a critical alarm holds (a slot's temperature beyond its critical
// limit, a stall of a fan marked critical, or, with [PowerOff] ChipCritical,
// a sensor outside the slots beyond its chip's critical limit), a countdown of EmergencyDelay
// seconds runs; when it runs out the machine is powered off (or suspended). Plain C++ with no clock
// of its own: fed with the alarms in force after every reading pass and with one tick a second
// while counting, it answers with what happened; the program's outlets (the alert window, the log
// lines, the power action) act on that.
//
// How a countdown ends:
// - No critical alarm that may start one is left (the temperature fell below
//   its critical limit by the hysteresis, so the guard cleared the alarm or
//   stepped it down to a warning): it ends and nothing is done.
// - EmergencyActive is turned off, or ChipCritical while a chip's sensor
//   outside the slots is the reason: it ends and nothing is done.
// - The monitor closes: it ends and nothing is done.
// - The user aborts it (a click on the alert): nothing is done, and every slot
//   critical at that moment is held down.
// - It runs out: the power action is taken, and the slots are held down in
//   the same way, so one overheating is acted on once. A machine that wakes
//   from the standby this brought (or any sleep) is judged afresh: those
//   holds go at the resume, so a machine still hot counts down again.
// A held slot starts no countdown until its alarm has left the critical level
// (cleared, or stepped down to a warning: either means the value went below
// the critical limit) and risen to critical again. A slot whose reading is
// lost stays held, and a countdown whose slot is lost goes on: a vanished
// sensor is no sign that the heat went away.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "monitor/core/Guard.h"

namespace cx {

enum class tEmergencyKind {
    Started,        // a countdown began: reason, secondsLeft
    Counting,       // a second went by: secondsLeft
    ReasonChanged,  // the reason's alarm went, another critical one carries on
    Aborted,        // the user stopped it
    Ended,          // called off: see tEmergencyEnd
    Expired,        // ran out: the power action is due
};

// ChipLimitsOff: the reason's critical alarm holds, but it may no longer
// power off (ChipCritical was turned off).
enum class tEmergencyEnd { None, Cooled, TurnedOff, ChipLimitsOff, Closing };

struct tEmergencyEvent {
    tEmergencyKind kind = tEmergencyKind::Started;
    std::string slot;    // the slot of the reason
    std::string reason;  // "CPU 96 °C (limit 90 °C)"
    int secondsLeft = 0;
    tEmergencyEnd end = tEmergencyEnd::None;  // for Ended
};

// Whether an alarm in force may start a countdown: a critical level, which
// the guard gives critical temperatures and stalls of fans marked critical,
// of a watch that may power off.
bool StartsEmergency(const tAlarm& alarm);

// "CPU 96 °C (limit 90 °C)": the slot's name (or key), value and limit.
std::string EmergencyReason(const tAlarm& alarm);

// "cooled", "turned off", "chip limits turned off", "closing".
std::string_view EmergencyEndName(tEmergencyEnd end);

class tEmergencyRule {
public:
    // After a reading pass: the alarms in force (as tGuard::ActiveAlarms
    // gives them), whether the emergency power-off is on and its delay in
    // seconds. At most one event.
    std::optional<tEmergencyEvent> Feed(const std::vector<tAlarm>& active, bool emergencyActive,
                                        int delaySeconds);
    // One second of the countdown: Counting, or Expired when it reaches 0.
    // Nothing while no countdown runs.
    std::optional<tEmergencyEvent> Tick();
    // The user's click on the alert: Aborted, or nothing when none runs.
    std::optional<tEmergencyEvent> Abort();
    // The monitor closes: Ended (Closing), or nothing when none runs.
    std::optional<tEmergencyEvent> Stop();
    // The machine woke from a sleep: the holds a run-out left are released
    // (a user's abort still holds).
    void Resumed();

    bool Counting() const { return m_counting; }
    int SecondsLeft() const { return m_secondsLeft; }
    const std::string& Reason() const { return m_reason; }
    // The slots held down after an abort or a power action.
    const std::set<std::string>& Held() const { return m_held; }

private:
    tEmergencyEvent Event(tEmergencyKind kind) const;
    // Ends the countdown; the slots in trouble are held when `hold`.
    void Finish(bool hold, bool byRunOut = false);

    bool m_counting = false;
    int m_secondsLeft = 0;
    std::string m_slot;
    std::string m_reason;
    std::set<std::string> m_held;
    // The part of m_held that a run-out (not the user) put there.
    std::set<std::string> m_heldByRunOut;
    // The slots critical (or lost) at the last pass: held when the user
    // aborts or the countdown runs out.
    std::set<std::string> m_inTrouble;
};

}  // namespace cx

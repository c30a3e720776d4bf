/*
 * Decides when an emergency power-off countdown starts, changes its reason, runs out or ends, from
 * the alarms in force. Feed runs after each reading pass, Tick once a second, Abort on a user
 * click, Stop on close and Resumed after a wake. They all share the countdown state and the held
 * slots: Finish ends a countdown and may hold slots, and Feed frees them again. Each call answers
 * with at most one event for the outlets to act on.
 */
#include "monitor/core/EmergencyRule.h"

#include <algorithm>

namespace cx {

bool StartsEmergency(const tAlarm& alarm) {
    return alarm.level == tAlarmLevel::Critical && alarm.mayPowerOff;
}

std::string EmergencyReason(const tAlarm& alarm) {
    // Without a name the slot's key stands in.
    std::string reason = alarm.name.empty() ? alarm.slot : alarm.name;
    reason += " " + AlarmNumber(alarm.value) + " " + alarm.unit;
    // A limit of 0 or less leaves out the bracket.
    if (alarm.limit > 0) reason += " (limit " + AlarmNumber(alarm.limit) + " " + alarm.unit + ")";
    return reason;
}

std::string_view EmergencyEndName(tEmergencyEnd end) {
    switch (end) {
        case tEmergencyEnd::Cooled:
            return "cooled";
        case tEmergencyEnd::TurnedOff:
            return "turned off";
        case tEmergencyEnd::ChipLimitsOff:
            return "chip limits turned off";
        case tEmergencyEnd::Closing:
            return "closing";
        case tEmergencyEnd::None:
            break;
    }
    // None has no name and gives an empty view.
    return "";
}

tEmergencyEvent tEmergencyRule::Event(tEmergencyKind kind) const {
    tEmergencyEvent event;
    event.kind = kind;
    event.slot = m_slot;
    event.reason = m_reason;
    event.secondsLeft = m_secondsLeft;
    return event;
}

void tEmergencyRule::Finish(bool hold, bool byRunOut) {
    if (hold) {
        for (const std::string& slot : m_inTrouble) {
            // Only slots newly held here count as run-out holds, so a slot a user's abort already
            // held keeps that hold across Resumed.
            if (m_held.insert(slot).second && byRunOut) m_heldByRunOut.insert(slot);
        }
        if (m_held.insert(m_slot).second && byRunOut) m_heldByRunOut.insert(m_slot);
    }
    m_counting = false;
    m_secondsLeft = 0;
}

std::optional<tEmergencyEvent> tEmergencyRule::Feed(const std::vector<tAlarm>& active,
                                                    bool emergencyActive, int delaySeconds) {
    std::set<std::string> critical, lost;
    for (const tAlarm& alarm : active) {
        if (StartsEmergency(alarm)) critical.insert(alarm.slot);
        if (alarm.level == tAlarmLevel::Lost) lost.insert(alarm.slot);
    }
    // A held slot is free again once its alarm left the critical level with
    // a reading (cleared or a warning); while its reading is lost it stays held.
    std::erase_if(m_held, [&](const std::string& slot) {
        // The critical set holds only alarms that may power off, so a critical alarm that may no
        // longer do so also frees its slot.
        return critical.count(slot) == 0 && lost.count(slot) == 0;
    });
    // Keeps the run-out holds a subset of m_held.
    std::erase_if(m_heldByRunOut, [&](const std::string& slot) { return m_held.count(slot) == 0; });
    m_inTrouble = critical;
    // The counted slot whose reading is lost stays in trouble, so it is held if the countdown ends
    // with a hold.
    if (m_counting && lost.count(m_slot) != 0) m_inTrouble.insert(m_slot);

    // The first critical alarm, in slot order, that may start a countdown.
    const tAlarm* candidate = nullptr;
    for (const tAlarm& alarm : active) {
        if (StartsEmergency(alarm) && m_held.count(alarm.slot) == 0) {
            candidate = &alarm;
            break;
        }
    }

    if (!m_counting) {
        // No countdown starts while the power-off is off or every critical slot is held.
        if (!emergencyActive || candidate == nullptr) return std::nullopt;
        m_counting = true;
        // A delay of 0 or less becomes 1, so the first Tick already gives Expired.
        m_secondsLeft = std::max(1, delaySeconds);
        m_slot = candidate->slot;
        m_reason = EmergencyReason(*candidate);
        return Event(tEmergencyKind::Started);
    }

    // Turning the power-off off ends a countdown before any alarm is looked at.
    if (!emergencyActive) {
        tEmergencyEvent event = Event(tEmergencyKind::Ended);
        event.end = tEmergencyEnd::TurnedOff;
        // No hold: if the setting comes back while the slot is still critical, the next pass
        // starts again.
        Finish(false);
        return event;
    }
    // The reason's alarm holds (or its reading is lost): the countdown goes on.
    if (critical.count(m_slot) != 0 || lost.count(m_slot) != 0) return std::nullopt;
    // The reason moves to another unheld critical slot and the seconds left go on unchanged.
    if (candidate != nullptr) {
        m_slot = candidate->slot;
        m_reason = EmergencyReason(*candidate);
        return Event(tEmergencyKind::ReasonChanged);
    }
    // Still critical but no longer allowed to act is no cooling down.
    const bool stillCritical = std::any_of(active.begin(), active.end(), [&](const tAlarm& alarm) {
        return alarm.slot == m_slot && alarm.level == tAlarmLevel::Critical;
    });
    tEmergencyEvent event = Event(tEmergencyKind::Ended);
    event.end = stillCritical ? tEmergencyEnd::ChipLimitsOff : tEmergencyEnd::Cooled;
    Finish(false);
    return event;
}

std::optional<tEmergencyEvent> tEmergencyRule::Tick() {
    if (!m_counting) return std::nullopt;
    if (m_secondsLeft > 0) --m_secondsLeft;
    // A delay of 3 gives Counting with 2 and 1, then Expired on the third tick.
    if (m_secondsLeft > 0) return Event(tEmergencyKind::Counting);
    tEmergencyEvent event = Event(tEmergencyKind::Expired);
    Finish(true, true);
    return event;
}

std::optional<tEmergencyEvent> tEmergencyRule::Abort() {
    if (!m_counting) return std::nullopt;
    tEmergencyEvent event = Event(tEmergencyKind::Aborted);
    // A user's hold, unlike a run-out's, is not released by Resumed.
    Finish(true);
    return event;
}

void tEmergencyRule::Resumed() {
    // Only run-out holds go; slots held by an abort stay held until their alarm leaves critical.
    for (const std::string& slot : m_heldByRunOut) m_held.erase(slot);
    m_heldByRunOut.clear();
}

std::optional<tEmergencyEvent> tEmergencyRule::Stop() {
    if (!m_counting) return std::nullopt;
    tEmergencyEvent event = Event(tEmergencyKind::Ended);
    event.end = tEmergencyEnd::Closing;
    // Closing holds no slot.
    Finish(false);
    return event;
}

}  // namespace cx

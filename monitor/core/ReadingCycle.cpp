/*
 * Drives the periodic reading tick and the main window's four timers. Each tick stores the
 * previous sample in the logs, reads a new one, redraws and rebuilds the tray tip. Clock changes
 * and resumes from standby write a break row first instead. Timer intervals are set to short
 * values after options or a resume, and every tick sets them back to the configured reading
 * interval. The cycle works on the shared tCoreContext, and its display and timer interfaces let
 * it run without a window.
 */
#include "monitor/core/ReadingCycle.h"

#include <algorithm>
#include <exception>

#include "monitor/core/HistoryStore.h"
#include "settings/Formats.h"

namespace cx {

namespace {

constexpr double kSecondsPerDay = 86400;

// readValues may be unset, in which case a pass reads nothing and the sample stays as it was.
void ReadValuesOf(tCoreContext& context, bool force) {
    if (context.readValues) context.readValues(force);
}

// The reading interval of the settings; a setting that is not a positive
// number of milliseconds gives the default.
uint32_t ReadInterval(const tSettings& settings) {
    // ReadTemp is in milliseconds, so 0 or -5 gives the 20000 ms default.
    return settings.ReadTemp > 0 ? static_cast<uint32_t>(settings.ReadTemp) : 20000;
}

// How long after the last sample a tick takes a new one, in seconds: a
// second, so a tick that comes right after another adds nothing, but no
// more than half the reading interval, so a timer that fires a little early
// at a one-second interval still reads at every tick.
double ShortestGap(const tSettings& settings) {
    // The interval is in milliseconds, so dividing by 2000 gives half of it in seconds. With 20000
    // ms this is min(1.0, 10.0), so 1 s; with 1000 ms it is 0.5 s.
    return std::min(1.0, ReadInterval(settings) / 2000.0);
}

}  // namespace

std::vector<size_t> HottestSlots(const tReadingSet& rs, size_t count) {
    std::vector<size_t> slots;
    // Only slots that hold a reading are kept; kNoValue16 marks an empty slot.
    for (size_t slot = 0; slot < std::size(rs.sample.T); ++slot) {
        if (rs.sample.T[slot] != kNoValue16) slots.push_back(slot);
    }
    // A stable sort with a greater-than test puts the hottest first and keeps equal temperatures
    // in slot order.
    std::stable_sort(slots.begin(), slots.end(),
                     [&](size_t a, size_t b) { return rs.sample.T[a] > rs.sample.T[b]; });
    if (slots.size() > count) slots.resize(count);
    return slots;
}

void UpdateUptimeRecord(const tReadingSet& rs, tSettings& settings) {
    // The record changes only when the uptime is strictly longer, so an equal uptime leaves the
    // stored record and its parts untouched.
    if (!settings.ReadUpTime || rs.uptime <= settings.upRecSeconds) return;
    settings.upRecSeconds = rs.uptime;
    settings.upRecTime = std::to_string(rs.uptime);
    settings.upRecDays = rs.uptimeDays;
    settings.upRecHours = rs.uptimeHours;
    settings.upRecMinutes = rs.uptimeMinutes;
    settings.upRecSecs = rs.uptimeSeconds;
}

void InsertValue(tCoreContext& context, bool breakFirst) {
    if (breakFirst) {
        context.events.WriteEvent("Inserting break value");
        const TDateTime now = CurrentUTC(context);
        // All three break rows use the same `now`, so the break sits at one instant in every log.
        AddBreakValue(context.histories.log8h, now, context.events);
        AddBreakValue(context.histories.log7d, now, context.events);
        AddBreakValue(context.histories.log1a, now, context.events);
        ReadValuesOf(context, true);
        AddSampleToAllLogs(context, true);
        AddSampleToAllLogs(context, true);
    } else if (CurrentUTC(context) - context.rs.sample.time >
               ShortestGap(context.settings) / kSecondsPerDay) {
        // The old sample is stored before the new read replaces it, so each tick logs what the
        // previous tick read.
        AddSampleToAllLogs(context, false);
        ReadValuesOf(context, false);
    }
    // Both branches reach this step, so the record is checked on every tick and at every break.
    UpdateUptimeRecord(context.rs, context.settings);
}

std::string TrayTipText(const tReadingSet& rs, const tSettings& settings,
                        const tTrayTipTexts& texts) {
    std::string tip = "Calorix";
    // The monitor's own cost: how long its last reading pass took.
    if (rs.passSeconds > 0) tip += Format(" (pass %.1f ms)", rs.passSeconds * 1000.0);
    for (const std::string& alarm : texts.alarms) tip += "\r\n" + alarm;
    if (texts.temperature) {
        for (const size_t slot : HottestSlots(rs, kTrayTipTemperatures)) {
            // nameT is indexed by the same slot numbers as the sample's T array.
            tip += "\r\n" + settings.nameT[slot] + " " + texts.temperature(rs.sample.T[slot]);
        }
    }
    if (settings.ReadUpTime) {
        tip += "\r\n" + texts.uptime + " " +
               Format("%d d %.2d:%.2d:%.2d h", rs.uptimeDays, rs.uptimeHours, rs.uptimeMinutes,
                      rs.uptimeSeconds);
    }
    tip += "\r\n" + (settings.AutoConnect ? texts.uploadActive : texts.uploadInactive);
    return tip;
}

tReadingCycle::tReadingCycle(tCoreContext& context, tCycleTimers& timers, tCycleDisplay display)
    : m_context(context), m_timers(timers), m_display(std::move(display)) {}

void tReadingCycle::OnReadTempTimer(const tTrayTipTexts& texts) {
    InsertValue(m_context, false);
    if (m_display.displayStats) m_display.displayStats();
    // Only building and setting the tip is guarded. A thrown formatting or temperature-text error
    // is logged, and the interval below is still set.
    try {
        const std::string tip = TrayTipText(m_context.rs, m_context.settings, texts);
        if (m_display.setTrayTip) m_display.setTrayTip(tip);
    } catch (const std::exception& e) {
        m_context.events.WriteEvent(std::string("tct1 ") + e.what());
    }
    // This puts back the configured interval after the short intervals set on resume or after
    // options, and per ICycleTimer it also restarts the count.
    m_timers.readTemp.SetInterval(ReadInterval(m_context.settings));
}

void tReadingCycle::OnLogTimer() {
    if (!m_context.settings.SaveLog) return;
    // The log timer stays off while the files are written and is switched on again afterwards.
    m_timers.log.SetEnabled(false);
    WriteLogs(m_context, false);
    m_timers.log.SetEnabled(true);
}

void tReadingCycle::OnTimeChange() {
    m_context.events.WriteEvent("Time change detected");
    // The gap in seconds between now and the last sample. If the clock is set back 10 minutes, the
    // gap is about -600, which is beyond -300 and so counts as a break; a normal 20 s gap does
    // not.
    const double seconds = (CurrentUTC(m_context) - m_context.rs.sample.time) * kSecondsPerDay;
    if (seconds < -kTimeChangeLimit || seconds > kTimeChangeLimit) InsertValue(m_context, true);
    m_timers.readTemp.SetInterval(ReadInterval(m_context.settings));
}

int tReadingCycle::OnPowerBroadcast(uint32_t code) {
    m_context.events.WriteEvent("WMPowerBroadcast " + std::to_string(code));
    switch (code) {
        case kPowerQuerySuspend:
        case kPowerQueryStandby:
        case kPowerSuspend:
            // Every timer stops before the system sleeps, so no tick or upload runs against a
            // stale clock or a network that is going down.
            m_timers.readTemp.SetEnabled(false);
            m_timers.log.SetEnabled(false);
            m_timers.check.SetEnabled(false);
            m_timers.autoConnect.SetEnabled(false);
            m_context.events.WriteEvent("Entering standby/suspend/hibernation");
            break;
        case kPowerResumeCritical:
        case kPowerResumeSuspend:
        case kPowerResumeStandby:
        case kPowerResumeAutomatic:
            // A break row marks the sleep. The fixed resume intervals then bring the first
            // reading, check and upload soon after waking, and the next tick resets the reading
            // interval to the setting.
            InsertValue(m_context, true);
            m_timers.readTemp.SetInterval(kResumeReadInterval);
            m_timers.readTemp.SetEnabled(true);
            m_timers.log.SetEnabled(true);
            m_timers.check.SetInterval(kResumeCheckInterval);
            m_timers.check.SetEnabled(true);
            m_timers.autoConnect.SetInterval(kResumeConnectInterval);
            m_timers.autoConnect.SetEnabled(true);
            m_context.events.WriteEvent("Awaking from standby/suspend");
            break;
        default:
            break;
    }
    // Each code, known or not, gets 1.
    return 1;
}

void tReadingCycle::OnOptionsApplied() {
    // 2000 ms brings the next tick soon; that tick then sets the interval back to ReadTemp.
    m_timers.readTemp.SetInterval(kQuickReadInterval);
}

}  // namespace cx

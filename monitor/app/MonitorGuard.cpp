/*
 * Turns the alarm changes of each reading pass into lines and carries them out. AfterPass first
 * reports what the notifications' thread met on earlier passes, says each newly ignored chip
 * limit, feeds the pass to tGuard, then delivers each change through Say (event log, system log,
 * line output), a desktop notification and the alarm command. The free functions build the notice,
 * the status line and the tray tip lines from the same alarms, and WorstAlarm puts the most severe
 * first in the tip.
 */
#include "monitor/app/MonitorGuard.h"

#include "platform/Syslog.h"
#include "settings/PrintableText.h"

namespace cx {

namespace {

// The system-log event id of the guard's lines.
constexpr int kAlarmEventId = 300;

// Maps a level to its message key; the empty return after the switch only serves a value outside
// the enumeration.
std::string LevelText(tAlarmLevel level, const tMessages& messages) {
    switch (level) {
        case tAlarmLevel::None:
            return messages["AlarmCleared"];
        case tAlarmLevel::Warning:
            return messages["AlarmWarning"];
        case tAlarmLevel::Critical:
            return messages["AlarmCritical"];
        case tAlarmLevel::Lost:
            return messages["AlarmLost"];
        case tAlarmLevel::Failing:
            return messages["AlarmFailing"];
    }
    return {};
}

}  // namespace

// The name, or the slot when the name is empty, heads the summary. The body holds value and unit,
// and the limit only when it is above zero: 97 with limit 95 in °C gives "97 °C (", the AlarmLimit
// message, " 95 °C)".
tAlarmNotice AlarmNotice(const tAlarm& change, const tMessages& messages) {
    tAlarmNotice notice;
    const std::string name = change.name.empty() ? change.slot : change.name;
    notice.summary = name + ": " + LevelText(change.level, messages);
    // Lost and failing carry no reading against a limit.
    if (change.level != tAlarmLevel::Lost && change.level != tAlarmLevel::Failing) {
        notice.body = AlarmNumber(change.value) + " " + change.unit;
        if (change.limit > 0)
            notice.body += " (" + messages["AlarmLimit"] + " " + AlarmNumber(change.limit) + " " +
                           change.unit + ")";
    }
    return notice;
}

std::string AlarmStatusLine(const tAlarm& alarm, const tMessages& messages) {
    const tAlarmNotice notice = AlarmNotice(alarm, messages);
    // A lost or failing alarm has an empty body, so its line is the summary alone, without a
    // trailing space.
    return notice.body.empty() ? notice.summary : notice.summary + " " + notice.body;
}

// Critical ranks 3, lost 2 and every other level 1; the strict comparison keeps the first of
// equals, so warning, critical, lost yields the critical one.
const tAlarm* WorstAlarm(const std::vector<tAlarm>& active) {
    const auto severity = [](const tAlarm& a) {
        return a.level == tAlarmLevel::Critical ? 3 : a.level == tAlarmLevel::Lost ? 2 : 1;
    };
    const tAlarm* worst = nullptr;
    for (const tAlarm& a : active) {
        if (worst == nullptr || severity(a) > severity(*worst)) worst = &a;
    }
    return worst;
}

std::vector<std::string> AlarmTipLines(const std::vector<tAlarm>& active) {
    const auto line = [](const tAlarm& alarm) {
        std::string text = "! " + (alarm.name.empty() ? alarm.slot : alarm.name);
        // Unlike the notice, a tip line always shows the limit, even one of zero.
        if (alarm.level == tAlarmLevel::Lost) return text + " ?";
        if (alarm.level == tAlarmLevel::Failing) return text + " !";
        return text + " " + AlarmNumber(alarm.value) + " " + alarm.unit + " (" +
               AlarmNumber(alarm.limit) + " " + alarm.unit + ")";
    };
    std::vector<std::string> lines;
    const tAlarm* worst = WorstAlarm(active);
    if (worst == nullptr) return lines;
    lines.push_back(line(*worst));
    // The worst is skipped by address, so an equal alarm elsewhere is still listed; the rest keep
    // their order.
    for (const tAlarm& alarm : active) {
        if (&alarm != worst) lines.push_back(line(alarm));
    }
    return lines;
}

std::string IgnoredLimitLine(const tIgnoredChipLimit& limit) {
    // The limit is held in hundredths of a degree: 2000 reads as 20.
    return "Chip limit ignored: " + limit.chipName + " " + limit.sensor + "_" + limit.limit + " (" +
           limit.label + ", chip " + limit.chipId + ") is " +
           AlarmNumber(limit.hundredths / 100.0) + " °C, " + limit.why +
           ": it raises no alarm and powers nothing off";
}

tMonitorGuard::tMonitorGuard(const tEventLog& events, const tMessages& messages, std::FILE* lineOut)
    : m_events(events), m_messages(messages), m_lineOut(lineOut) {}

std::vector<tAlarm> tMonitorGuard::AfterPass(const tReadingSet& rs, const tSettings& settings) {
    // Runs before the feed so a failure the notifications' thread met on an earlier pass is logged
    // from this thread.
    SayNotifierMissing();
    SayIgnoredLimits(rs);
    std::vector<tAlarm> changes = m_guard.Feed(GuardWatches(rs, settings), settings.AlarmReadings);
    for (const tAlarm& change : changes) Deliver(change, settings);
    return changes;
}

void tMonitorGuard::Say(const std::string& text) {
    // Every outlet gets the same printable form of the text.
    const std::string line = PrintableText(text);
    m_events.WriteEvent(line);
    PostSyslogWarning(kAlarmEventId, line);
    if (m_lineOut != nullptr) PrintLine(m_lineOut, line);
}

void tMonitorGuard::SayKeyProblems(const tSettings& settings) {
    for (const std::string& line : settings.guardKeyProblems) Say(line);
}

void tMonitorGuard::SayIgnoredLimits(const tReadingSet& rs) {
    // The list changes only when the chips are scanned again.
    if (rs.ignoredChipLimits == m_lastIgnored) return;
    m_lastIgnored = rs.ignoredChipLimits;
    for (const tIgnoredChipLimit& limit : rs.ignoredChipLimits) {
        std::string line = IgnoredLimitLine(limit);
        // The set keeps each line to one saying for the monitor's life, even when the list changes
        // and later returns to an earlier state.
        if (m_saidIgnored.insert(line).second) Say(line);
    }
}

void tMonitorGuard::Deliver(const tAlarm& change, const tSettings& settings) {
    Say(AlarmLine(change));
    if (settings.AlarmNotify) Notify(change);
    if (!settings.AlarmCommand.empty()) {
        if (!m_command) {
            // The command's thread reports through the lines that are safe
            // from any thread: the system log and standard error.
            std::FILE* out = m_lineOut;
            // The reporter captures the stream pointer by value and nothing of the guard, so the
            // command's thread touches none of its members.
            m_command = std::make_unique<tAlarmCommand>([out](const std::string& text) {
                PostSyslogWarning(kAlarmEventId, PrintableText(text));
                if (out != nullptr) PrintLine(out, text);
            });
        }
        m_command->Run(settings.AlarmCommand, change);
    }
}

void tMonitorGuard::Notify(const tAlarm& change) {
    const tAlarmNotice notice = AlarmNotice(change, m_messages);
    // A cleared alarm goes out at low urgency, a critical one at critical, every other at normal.
    const tNotificationUrgency urgency =
        change.level == tAlarmLevel::Critical ? tNotificationUrgency::Critical
        : change.level == tAlarmLevel::None   ? tNotificationUrgency::Low
                                              : tNotificationUrgency::Normal;
    // The service may be slow to start or never answer: the call waits on
    // the notifications' own thread, in the order of the changes.
    m_notifyOutlet.Post([notifications = m_notifications, slot = change.slot, notice, urgency] {
        // The job holds its own shared pointer, so the notifier lives while queued jobs run; a
        // refusal only raises the flag that SayNotifierMissing reads.
        if (!notifications->notifier.Notify(slot, notice.summary, notice.body, urgency))
            notifications->failed = true;
    });
}

void tMonitorGuard::SayNotifierMissing() {
    // Without a notification service the logs carry the alarm; say so once.
    if (!m_notifications->failed.exchange(false) || m_notifierMissingLogged) return;
    // The exchange clears the flag at each check; this flag keeps the line to one for the
    // monitor's life.
    m_notifierMissingLogged = true;
    m_events.WriteEvent("No desktop notification service: alarms go to the logs only");
}

void tMonitorGuard::WaitForOutlets() {
    // The command is waited for first, then the notifications and the system log, each bounded by
    // one minute; the last check logs a failure the wait brought out.
    if (m_command) m_command->WaitIdle();
    m_notifyOutlet.WaitIdle(std::chrono::minutes(1));
    FlushPostedSyslog(std::chrono::minutes(1));
    SayNotifierMissing();
}

}  // namespace cx

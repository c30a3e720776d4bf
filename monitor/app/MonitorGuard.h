#pragma once
// The guard inside the monitor: after every reading pass it feeds the rules
// with the pass's readings and sends each change of an alarm to its outlets:
// one event-log line, one system-log line, one line on standard error (a
// terminal or the journal), a desktop notification while [Alarms] Notify is
// on, and a run of [Alarms] Command when one is set. A chip limit the
// plausibility rule ignores is said once in the same three logs. No outlet
// holds up the pass: the system log, the notifications and the command each
// go out from a thread of their own, in order; standard error and the event
// log are written at once.
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor/app/AlarmCommand.h"
#include "monitor/core/Guard.h"
#include "platform/Notifications.h"
#include "platform/OutletQueue.h"
#include "settings/EventLog.h"
#include "settings/Messages.h"

namespace cx {

class tMonitorGuard {
public:
    // The most notifications that wait for a slow service; older ones are
    // dropped (a later change of the same alarm replaces them anyway).
    static constexpr size_t kNotificationsWaiting = 16;

    // `lineOut` receives the alarm lines (null: none).
    tMonitorGuard(const tEventLog& events, const tMessages& messages, std::FILE* lineOut = stderr);

    // Feeds one pass and delivers the changes; returns them.
    std::vector<tAlarm> AfterPass(const tReadingSet& rs, const tSettings& settings);

    // Each guard key of the settings that cannot be used, said once per load
    // (at the start and at each reload) in the three logs.
    void SayKeyProblems(const tSettings& settings);

    const tGuard& Rules() const { return m_guard; }

    // Waits until the alarm command, the notifications and the system log
    // have nothing left to do, and says what the notifications met (tests).
    void WaitForOutlets();

private:
    void Deliver(const tAlarm& change, const tSettings& settings);
    // Each chip limit ignored as implausible is said once.
    void SayIgnoredLimits(const tReadingSet& rs);
    void Say(const std::string& line);
    void Notify(const tAlarm& change);
    // Says once, from this thread, that no notification service answered.
    void SayNotifierMissing();

    tGuard m_guard;
    const tEventLog& m_events;
    const tMessages& m_messages;
    std::FILE* m_lineOut;
    std::unique_ptr<tAlarmCommand> m_command;  // made at the first run
    // The notifier and what it met, shared with the notifications' thread.
    struct tNotifications {
        tDesktopNotifier notifier;
        std::atomic<bool> failed{false};
    };
    std::shared_ptr<tNotifications> m_notifications = std::make_shared<tNotifications>();
    tOutletQueue m_notifyOutlet{kNotificationsWaiting};
    bool m_notifierMissingLogged = false;
    std::vector<tIgnoredChipLimit> m_lastIgnored;
    std::set<std::string> m_saidIgnored;
};

// "Chip limit ignored: nvme temp1_crit (Composite, chip nvme-pci-0100) is 20 °C,
// below 40 °C: it raises no alarm and powers nothing off".
std::string IgnoredLimitLine(const tIgnoredChipLimit& limit);

// The notification of a change: its title and its text.
struct tAlarmNotice {
    std::string summary, body;
};
tAlarmNotice AlarmNotice(const tAlarm& change, const tMessages& messages);

// The status bar's line of an alarm in the interface's language: the notice's
// title and text on one line ("coretemp Package id 0: Critical 97 °C (limit
// 95 °C)").
std::string AlarmStatusLine(const tAlarm& alarm, const tMessages& messages);

// The most severe of the alarms in force (critical, then lost, then
// warnings; the first of equals); null when none is.
const tAlarm* WorstAlarm(const std::vector<tAlarm>& active);

// The tray tip's lines for the alarms in force, the most severe first ("! CPU
// 88 °C (85 °C)", "! F2 ?" for a lost one); none when none is in force.
std::vector<std::string> AlarmTipLines(const std::vector<tAlarm>& active);

}  // namespace cx

#pragma once
// The emergency power-off inside the monitor: after every reading pass it
// feeds the rules (monitor/core/EmergencyRule) with the alarms in force and
// carries out what they answer. A countdown shows on the desktop as the red
// alert window (a click aborts); headless it is a line a second on standard
// error (the journal under systemd), announced once to every terminal with
// `wall`. Its start, its end and the power action each write a line to the
// event log, the system log and standard error. When it runs out the machine
// powers off (or suspends, with [PowerOff] EmergencySuspend), forced unless
// the monitor was started with -dontforcepo.
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/app/MonitorView.h"
#include "monitor/core/EmergencyRule.h"
#include "platform/Power.h"
#include "settings/EventLog.h"
#include "settings/Messages.h"
#include "settings/Settings.h"

namespace cx {

// The system-log event id of the countdown's lines.
inline constexpr int kEmergencyEventId = 1000;
// One second of the countdown.
inline constexpr int kEmergencyTickMs = 1000;

struct tEmergencyContext {
    IMonitorView& view;
    IPowerBackend& power;
    const tEventLog& events;
    const tMessages& messages;
    const tSettings& settings;  // EmergencyActive, EmergencyDelay, EmergencySuspend, POBeep
    // The alert's captions come from section "Alert" of this language file.
    const std::string& programDirectory;
    const std::string& languageFile;
    bool dontForce = false;            // -dontforcepo
    std::FILE* lineOut = stderr;       // the log lines; null: none
    std::string wallProgram = "wall";  // a name is looked for on PATH
    int tickMs = kEmergencyTickMs;
};

class tMonitorEmergency {
public:
    explicit tMonitorEmergency(tEmergencyContext context);
    ~tMonitorEmergency();
    tMonitorEmergency(const tMonitorEmergency&) = delete;
    tMonitorEmergency& operator=(const tMonitorEmergency&) = delete;

    // After a reading pass, with the guard's alarms in force; also after the
    // settings were loaded again, so a countdown ends at once when the
    // emergency power-off was turned off.
    void AfterPass(const std::vector<tAlarm>& active);
    // The alert was clicked.
    void AlertClicked();
    // The machine woke from a sleep: a slot a run-out held may count again.
    void Resumed();
    // The monitor closes: a countdown ends without action and none starts
    // any more. `withView` false when there is no screen left to close the
    // alert on.
    void Stop(bool withView);
    // One second of the countdown (the timer's work).
    void Tick();

    const tEmergencyRule& Rule() const { return m_rule; }

    // Where the start of a countdown goes at the system log's emergency level,
    // which reaches every logged-in terminal; unset: nowhere.
    void SetSystemEmergency(std::function<void(const std::string&)> report) {
        m_systemEmergency = std::move(report);
    }

private:
    void Act(const tEmergencyEvent& event, bool withView = true);
    void Report(const std::string& line);
    void CountdownLine(int secondsLeft);
    tEmergencyAlert Alert(const tEmergencyEvent& event) const;
    void Wall(const std::string& text);
    void PowerAction();

    tEmergencyContext m_context;
    tEmergencyRule m_rule;
    QTimer m_timer;
    std::unique_ptr<QProcess> m_wall;
    bool m_wallMissingLogged = false;
    bool m_stopped = false;
    std::function<void(const std::string&)> m_systemEmergency;
};

}  // namespace cx

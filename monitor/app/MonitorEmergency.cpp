#include "monitor/app/MonitorEmergency.h"

#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#include "platform/Syslog.h"
#include "settings/PrintableText.h"
#include "settings/ShellHelpers.h"

namespace cx {

namespace {

std::string Seconds(int seconds) {
    return std::to_string(seconds) + " s";
}

// Each line made printable (a sensor's label could hold control
// characters), the line breaks kept.
std::string PrintableLines(const std::string& text) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = std::min(text.find('\n', from), text.size());
        AppendPrintable(out, std::string_view(text).substr(from, end - from));
        out += '\n';
        from = end + 1;
    }
    return out;
}

}  // namespace

tMonitorEmergency::tMonitorEmergency(tEmergencyContext context) : m_context(std::move(context)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_context.tickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

tMonitorEmergency::~tMonitorEmergency() {
    m_timer.stop();
    // A `wall` still running at the monitor's end gets a moment to finish
    // its announcement; no countdown runs any more.
    if (m_wall && m_wall->state() != QProcess::NotRunning) m_wall->waitForFinished(2000);
}

void tMonitorEmergency::AfterPass(const std::vector<tAlarm>& active) {
    // The shutdown's own last pass starts nothing.
    if (m_stopped) return;
    const tSettings& s = m_context.settings;
    if (auto event = m_rule.Feed(active, s.EmergencyActive, s.EmergencyDelay)) Act(*event);
}

void tMonitorEmergency::AlertClicked() {
    if (auto event = m_rule.Abort()) Act(*event);
}

void tMonitorEmergency::Resumed() {
    m_rule.Resumed();
}

void tMonitorEmergency::Stop(bool withView) {
    m_stopped = true;
    if (auto event = m_rule.Stop()) Act(*event, withView);
    m_timer.stop();
}

void tMonitorEmergency::Tick() {
    if (auto event = m_rule.Tick()) Act(*event);
}

void tMonitorEmergency::Report(const std::string& text) {
    const std::string line = PrintableText(text);
    m_context.events.WriteEvent(line);
    PostSyslogWarning(kEmergencyEventId, line);
    if (m_context.lineOut != nullptr) PrintLine(m_context.lineOut, line);
}

void tMonitorEmergency::CountdownLine(int secondsLeft) {
    if (m_context.view.IsDesktop() || m_context.lineOut == nullptr) return;
    PrintLine(m_context.lineOut, m_context.messages["TimePO"] + ": " + Seconds(secondsLeft) + " (" +
                                     m_rule.Reason() + ")");
}

tEmergencyAlert tMonitorEmergency::Alert(const tEmergencyEvent& event) const {
    tEmergencyAlert alert;
    alert.reason = event.reason;
    alert.goingToPowerOff = m_context.messages["IsGoingToPO"];
    alert.languageFile =
        (std::filesystem::path(m_context.programDirectory) / m_context.languageFile).string();
    alert.secondsLeft = event.secondsLeft;
    alert.beep = m_context.settings.POBeep;
    return alert;
}

void tMonitorEmergency::Act(const tEmergencyEvent& event, bool withView) {
    const bool desktop = m_context.view.IsDesktop();
    const std::string action = m_context.settings.EmergencySuspend ? "standby" : "power-off";
    switch (event.kind) {
        case tEmergencyKind::Started: {
            // The headline names what the countdown acts on: a stalled fan is
            // no exceeded temperature. Every text is made printable as one
            // line: a sensor's label may hold control characters or breaks.
            const std::string headline = PrintableText(
                m_context.messages[event.slot.starts_with('F') ? "EmergencyPOFan" : "EmergencyPO"] +
                " " + event.reason);
            const std::string line = headline + "; " + action + " in " + Seconds(event.secondsLeft);
            Report(line);
            // Every logged-in user hears of it, also where the monitor runs as
            // a service whose own `wall` reaches no terminal.
            if (m_systemEmergency) m_systemEmergency(line);
            m_timer.start();
            if (desktop) {
                m_context.view.ShowEmergencyAlert(Alert(event));
            } else {
                Wall(headline + "\n" + PrintableText(m_context.messages["TimePO"]) + ": " +
                     Seconds(event.secondsLeft) + "\n");
            }
            break;
        }
        case tEmergencyKind::Counting:
            if (desktop) m_context.view.SetEmergencyCountdown(event.secondsLeft);
            CountdownLine(event.secondsLeft);
            break;
        case tEmergencyKind::ReasonChanged:
            Report("Emergency " + action + " countdown goes on for " + event.reason);
            if (desktop) {
                tEmergencyAlert alert = Alert(event);
                alert.secondsLeft = m_rule.SecondsLeft();
                m_context.view.ShowEmergencyAlert(alert);
            }
            break;
        case tEmergencyKind::Aborted:
            m_timer.stop();
            Report("Emergency " + action + " aborted by the user (" + event.reason + ")");
            if (desktop) m_context.view.CloseEmergencyAlert();
            break;
        case tEmergencyKind::Ended: {
            m_timer.stop();
            const std::string why =
                event.end == tEmergencyEnd::Cooled          ? "the critical alarm has gone"
                : event.end == tEmergencyEnd::TurnedOff     ? "EmergencyActive was turned off"
                : event.end == tEmergencyEnd::ChipLimitsOff ? "ChipCritical was turned off"
                                                            : "the monitor is closing";
            Report("Emergency " + action + " called off: " + why + " (" + event.reason + ")");
            if (desktop && withView) m_context.view.CloseEmergencyAlert();
            break;
        }
        case tEmergencyKind::Expired:
            m_timer.stop();
            if (desktop) m_context.view.CloseEmergencyAlert();
            PowerAction();
            break;
    }
}

void tMonitorEmergency::PowerAction() {
    const bool force = !m_context.dontForce;
    const bool suspend = m_context.settings.EmergencySuspend;
    Report(std::string("Emergency ") + (suspend ? "standby" : "power-off") + " now" +
           (force ? " (forced)" : "") + ": " + m_rule.Reason());
    // The action comes first: asking whether it is allowed is a question to
    // logind that must not hold it up. A refused action does nothing, and
    // that is said rather than left silent.
    if (suspend) {
        SuspendMachine(m_context.power, kSuspendStandby, force);
    } else {
        ShutdownWindows(m_context.power, static_cast<uint16_t>(EWX_SHUTDOWN | EWX_POWEROFF |
                                                               (force ? EWX_FORCE : 0)));
    }
    if (!EnableShutdownPrivilege(m_context.power)) {
        Report(
            "Emergency power action refused: this process may not power off or suspend the "
            "machine");
    }
}

void tMonitorEmergency::Wall(const std::string& text) {
    const std::string& program = m_context.wallProgram;
    const QString path = program.find('/') != std::string::npos
                             ? QString::fromStdString(program)
                             : QStandardPaths::findExecutable(QString::fromStdString(program));
    if (path.isEmpty() || !std::filesystem::exists(path.toStdString())) {
        if (!m_wallMissingLogged) {
            m_wallMissingLogged = true;
            Report("No '" + program + "' program: the countdown is not announced on the terminals");
        }
        return;
    }
    // A run that is still busy with the last announcement is left to it.
    if (m_wall && m_wall->state() != QProcess::NotRunning) return;
    // No shell: the text goes on the program's standard input. Nothing here
    // waits for it: the text is written once it has started, and a start
    // that fails is said when the event loop learns of it.
    m_wall = std::make_unique<QProcess>();
    m_wall->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(m_wall.get(), &QProcess::errorOccurred, [this, program](auto error) {
        if (error == QProcess::FailedToStart)
            Report("'" + program +
                   "' could not start: the countdown is not announced on the terminals");
    });
    const std::string lines = PrintableLines(text);
    QObject::connect(m_wall.get(), &QProcess::started, [wall = m_wall.get(), lines] {
        wall->write(lines.data(), static_cast<qint64>(lines.size()));
        wall->closeWriteChannel();
    });
    m_wall->start(path, QStringList{});
}

}  // namespace cx

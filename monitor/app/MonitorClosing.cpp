// The monitor's close: the close query, the end of a session, the ordered
// shutdown and the end forced on the process from below.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>

#include <filesystem>

#include "monitor/app/MonitorApp.h"
#include "monitor/core/HistoryStore.h"
#include "platform/Syslog.h"

namespace cx {

namespace fs = std::filesystem;

namespace {

// How long the shutdown waits for the options editor and the viewer to
// answer their close.
constexpr std::chrono::seconds kCloseOthersTimeout{2};
constexpr std::chrono::seconds kSyslogFlushAtExit{1};

}  // namespace

bool tMonitorApp::CloseQuery(bool fromExitMenu) {
    // A session end removed the question: the close goes through.
    if (!m_askOnClose) return true;
    if (m_settings.HideOnClose && !fromExitMenu) {
        HideToTray();
        return false;
    }
    TimerOf(tTimerId::Check).SetEnabled(false);
    m_events.WriteEvent("Attempt to close Calorix detected");
    // Without a screen the close was asked for by a program, not a slip of
    // the hand: the safe answer is to close.
    if (m_settings.ShowWarning && !Ask(m_messages["ExitWarning"], m_messages["Exit"], true)) {
        m_events.WriteEvent("Calorix may not close");
        TimerOf(tTimerId::Check).SetEnabled(true);
        return false;
    }
    return true;
}

bool tMonitorApp::CloseMainForm(bool fromExitMenu) {
    if (!m_stage.AskClose(tCloseRequest::Close)) {
        if (m_stage.Stage() != tStage::Starting) return true;
        CloseAskedWhileStarting();
        return false;
    }
    if (!CloseQuery(fromExitMenu)) return false;
    Shutdown();
    return true;
}

void tMonitorApp::QueryEndSession() {
    if (!m_stage.AskClose(tCloseRequest::EndSession)) {
        if (m_stage.Stage() == tStage::Starting) CloseAskedWhileStarting();
        return;
    }
    m_askOnClose = false;
    m_events.WriteEvent("Shutdown/logoff detected");
    CloseMainForm(false);
}

void tMonitorApp::CloseAskedWhileStarting() {
    m_events.WriteEvent("Close requested while starting: closing once the start is through");
    // The information window need not be seen to its end.
    m_view.EndSplash();
}

void tMonitorApp::Shutdown() {
    if (!m_stage.BeginClosing()) return;
    ShutdownWriteAndStop(true);
    m_view.ShowSplash();
    ShutdownFinish(true);
    QCoreApplication::exit(0);
}

void tMonitorApp::EndAtProcessExit() {
    const tStage stage = m_stage.Stage();
    if (stage == tStage::Closed) return;
    m_events.WriteEvent(m_view.DisplayLost() ? "Display connection lost"
                                             : "Process ending outside the shutdown");
    if (stage == tStage::Starting) {
        // Nothing was loaded yet: the files on disk stay as they are.
        m_stage.BeginClosing();
        m_stage.SetClosed();
        LeaveMessageBus();
        return;
    }
    // Running: the whole shutdown without its windows. Closing: the end
    // came in the middle of the shutdown (its information window runs an
    // event loop), so what is left of it runs now.
    if (m_stage.BeginClosing()) {
        ShutdownWriteAndStop(false);
    } else {
        WriteFinalLogs();
    }
    ShutdownFinish(false);
}

void tMonitorApp::WriteFinalLogs() {
    // Histories that were never loaded are not written: the files on disk
    // hold the only copy of their rows.
    if (!m_stage.HistoriesLoaded() || m_stage.HistoriesWritten()) return;
    WriteLogs(*m_core, true);
    m_stage.SetHistoriesWritten();
}

void tMonitorApp::ShutdownWriteAndStop(bool withView) {
    // A countdown running ends without action: the close was asked for.
    m_emergency->Stop(withView);
    SaveChangedSettings(m_settings, m_savedSettings, SettingsContext());
    if (withView) m_view.HideMainWindow();
    WriteFinalLogs();
    Publisher().RequestClose();
    for (tTimerId id : {tTimerId::Log, tTimerId::ReadTemp, tTimerId::Check, tTimerId::AutoConnect,
                        tTimerId::Light, tTimerId::Banner}) {
        TimerOf(id).SetEnabled(false);
    }
}

void tMonitorApp::ShutdownFinish(bool withView) {
    SaveWindowSettings();
    for (const char* windowClass : {kOptionsWindowClass, kSysInfoWindowClass}) {
        m_bus.SendMessage(windowClass, {WM_CLOSE, 0, 0}, kCloseOthersTimeout);
    }
    m_events.WriteEvent("Closing display forms");
    for (tFloating window : {tFloating::Light, tFloating::Banner}) {
        if (m_floatingPlaced[FloatingIndex(window)]) {
            const tWindowPos pos = m_floatingPos[FloatingIndex(window)].value_or(tWindowPos{});
            FloatingWindowHidden(window, fs::path(m_options.settingsDirectory) / kClientIni,
                                 pos.left, pos.top);
            m_floatingPlaced[FloatingIndex(window)] = false;
        }
        if (withView) m_view.CloseFloating(window);
    }
    m_events.WriteEvent("Checking upload/mailing thread");
    Publisher().StopUploads();
    m_events.WriteEvent("Checking autoupdate thread");
    Publisher().StopUpdateCheck();
    if (m_valueBlock.IsOpen()) {
        m_events.WriteEvent("Unmapping shared mem");
        m_events.WriteEvent("Closing handle");
        m_valueBlock.Release();
    }
    m_events.WriteEvent("Destroying tray icon");
    if (withView) m_view.RemoveTrayIcon();
    m_events.WriteEvent("Exiting");
    // The system log's last lines get a moment to leave; a stalled journal
    // does not hold the exit for longer.
    FlushPostedSyslog(kSyslogFlushAtExit);
    TimerOf(tTimerId::Update).SetEnabled(false);
    m_stage.SetClosed();
    if (withView) m_view.DestroyWindows();
    LeaveMessageBus();
}

void tMonitorApp::LeaveMessageBus() {
    if (m_listenerNotifier) m_listenerNotifier->setEnabled(false);
    if (!m_listener || !m_listener->IsListening()) return;
    // The closed window leaves the bus at once, before it answers the message
    // that closed it: a sender that goes on (a -close sends WM_CLOSE after
    // WM_QUERYENDSESSION) finds no window instead of waiting for an answer
    // that never comes. The socket itself closes with the listener.
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_listener->Fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sun_family == AF_UNIX && address.sun_path[0] != '\0') {
        ::unlink(address.sun_path);
    }
}

void tMonitorApp::SaveWindowSettings() {
    m_events.WriteEvent("Saving main registry settings");
    const fs::path clientIni = fs::path(m_options.settingsDirectory) / kClientIni;
    bool readError = false;
    tIniFile ini = tIniFile::Load(clientIni, &readError);
    if (readError) return;
    for (tFloating window : {tFloating::Light, tFloating::Banner}) {
        const char* key = window == tFloating::Light ? "ShowLight" : "ShowBanner";
        if (m_floatingShown[FloatingIndex(window)]) {
            ini.WriteBool("Misc", key, true);
        } else {
            ini.DeleteKey("Misc", key);
        }
    }
    // Only a window that was on the screen has a position worth keeping; a
    // headless run, and a platform that does not say where windows are,
    // leave the saved one alone.
    if (m_view.IsDesktop() && m_mainPlaced && m_view.ReportsWindowPositions()) {
        const tScreenRect frame = m_view.MainWindowFrame();
        ini.WriteInteger("Misc", "Left", frame.left);
        ini.WriteInteger("Misc", "Top", frame.top);
    }
    ini.WriteInteger("Misc", "upRecTime", m_settings.upRecSeconds);
    ini.Save(clientIni);
    // The settings the monitor itself changed (the menu's switches, the
    // banner's scale): the editor started next reads them.
    SaveChangedSettings(m_settings, m_savedSettings, SettingsContext());
}

}  // namespace cx

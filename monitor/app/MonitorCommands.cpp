// What the user asks of the monitor through its windows, tray and menus:
// the commands the views call, each carried out whole on the main thread.
#include <filesystem>

#include "monitor/app/MonitorApp.h"
#include "monitor/app/SpeedFan.h"
#include "monitor/core/HistoryStore.h"
#include "monitor/core/StatsHover.h"
#include "monitor/core/StatsReset.h"
#include "monitor/render/Banner.h"
#include "monitor/render/ImageFiles.h"
#include "monitor/render/Light.h"
#include "settings/Formats.h"
#include "settings/ShellHelpers.h"

namespace cx {

namespace fs = std::filesystem;

// Shows or hides the main window from the tray, but only while the monitor is running, so clicks
// during the start or the shutdown do nothing.
void tMonitorApp::TrayClicked() {
    if (!m_stage.Running()) return;
    if (m_view.MainWindowVisible()) {
        HideToTray();
    } else {
        ShowMain(true);
    }
}

// A double click first toggles the automatic upload and then also toggles the main window through
// TrayClicked.
void tMonitorApp::TrayDoubleClicked() {
    if (!m_stage.Running()) return;
    ToggleAutoUpload();
    TrayClicked();
}

// Minimising sends the window to the tray only while running; in any other stage the window simply
// minimises.
void tMonitorApp::MainWindowMinimised() {
    if (m_stage.Running()) HideToTray();
}

// The return value tells the view whether the window may close. When the stage refuses a close
// request and the start is already over, the close is let through. During the start it is refused,
// and the close is noted for once the start is through. Otherwise the user's answer from
// CloseQuery decides.
bool tMonitorApp::MainWindowCloseRequested() {
    if (!m_stage.AskClose(tCloseRequest::Close)) {
        if (m_stage.Stage() != tStage::Starting) return true;
        CloseAskedWhileStarting();
        return false;
    }
    if (!CloseQuery(false)) return false;
    // The shutdown destroys the windows: it runs once the view has left its
    // close handler.
    QTimer::singleShot(0, this, [this] { Shutdown(); });
    return true;
}

// Passing true makes CloseQuery skip the hide-to-tray setting, so Exit always reaches the question
// or the shutdown.
void tMonitorApp::ExitChosen() {
    // Out of the menu's handler first, for the same reason.
    QTimer::singleShot(0, this, [this] { CloseMainForm(true); });
}

void tMonitorApp::SessionEnding() {
    QueryEndSession();
}

// Does nothing unless running. The histories are written only when SaveLog is set, but the window
// settings are saved either way.
void tMonitorApp::SessionSaving() {
    if (!m_stage.Running()) return;
    m_events.WriteEvent("Session save requested");
    // As the half-hourly save: the histories without backups.
    if (m_settings.SaveLog) WriteLogs(*m_core, false);
    SaveWindowSettings();
}

void tMonitorApp::EmergencyAlertClicked() {
    m_emergency->AlertClicked();
}

// Each change of view redraws the statistics at once, so the picture always matches the chosen
// view.
void tMonitorApp::ViewChosen(tStatsItem item) {
    ChooseView(m_statsView, item);
    DisplayStats();
}

void tMonitorApp::BackOneDay() {
    StepBackOneDay(m_statsView, m_clock.LocalNow());
    DisplayStats();
}

void tMonitorApp::ForwardOneDay() {
    StepForwardOneDay(m_statsView, m_clock.LocalNow());
    DisplayStats();
}

// Showing only sets the flag and lets DisplayStats draw the window, while hiding goes through
// HideFloating.
void tMonitorApp::ToggleFloating(tFloating window) {
    if (!m_stage.Running()) return;
    if (m_floatingShown[FloatingIndex(window)]) {
        HideFloating(window);
        return;
    }
    m_events.WriteEvent(std::string("Showing ") + NameOf(window) + " display");
    m_floatingShown[FloatingIndex(window)] = true;
    DisplayStats();
}

// The switch flips in memory and on the windows even when the display file cannot be read; only
// the file write is skipped then.
void tMonitorApp::ToggleClickThrough() {
    m_settings.ClickThrough = !m_settings.ClickThrough;
    const fs::path displayIni = fs::path(m_options.settingsDirectory) / kDisplayIni;
    bool readError = false;
    tIniFile ini = tIniFile::Load(displayIni, &readError);
    if (!readError) {
        ini.WriteBool("Misc", "ClickThrough", m_settings.ClickThrough);
        ini.Save(displayIni);
    }
    m_view.SetFloatingStyle(m_settings.LightAlpha, m_settings.ClickThrough, m_settings.OnTopLBT);
}

// The window settings are saved first so that the options program reads the current values. The
// argument is the page and two switches, so page 3 with debug on and expert off gives "3 D -".
void tMonitorApp::OpenOptions(int page) {
    SaveWindowSettings();
    m_events.WriteEvent("Starting options dialog");
    StartProgram(kOptionsProgram,
                 std::to_string(page) + (DebugOn() ? " D" : " -") + (ExpertOn() ? " E" : " -"));
}

void tMonitorApp::OpenSystemInfo() {
    m_events.WriteEvent("Starting sysinfo dialog");
    StartProgram(kSysInfoProgram, "1");
}

// A yes switches the upload off and returns. A no falls through to the enabling path below, which
// leaves the upload on and applies it again.
void tMonitorApp::ToggleAutoUpload() {
    if (m_settings.AutoConnect) {
        // Any answer but No switches the upload off; without a screen the
        // question was asked by no one, so the switch goes through.
        if (Ask(m_messages["DisableAutoUpload"], m_messages["DisableAutoUpload.Caption"], true)) {
            m_settings.AutoConnect = false;
            Publisher().SetAutoConnect(false);
            m_view.SetTrayIcon(CurrentTrayIcon());
            m_events.WriteEvent("Upload/mailing disabled");
            UpdateTitle();
            return;
        }
    }
    // Having no display marked only gives a warning; the upload is still switched on.
    if (!MarkedForUpload(m_settings)) {
        m_events.WriteEvent("No display marked for upload");
        ShowStatus(m_messages["NoDisplayMarked"]);
    }
    m_settings.AutoConnect = true;
    Publisher().SetAutoConnect(true);
    m_view.SetTrayIcon(CurrentTrayIcon());
    UpdateTitle();
}

void tMonitorApp::CheckForUpdateNow() {
    Publisher().CheckForUpdate(true, m_settings, m_messages,
                               SpeedFanDirectory(m_registry, m_options.programDirectory));
}

// Bundles the question, the clearing of the saved-picture paths, the redraw and four timers, so
// that ResetStatistics can drive the whole reset.
void tMonitorApp::ResetStatisticsChosen() {
    const tResetActions actions{
        // Without a screen nobody agreed: the statistics stay.
        [this] { return Ask(m_messages["ResetWarning"], m_messages["Reset"], false); },
        [this] {
            // The last saved paths of both pictures are forgotten, and the publisher is told that
            // neither picture has a saved file.
            m_lastLightPath.clear();
            m_lastBannerPath.clear();
            Publisher().PictureSaved(false, "");
            Publisher().PictureSaved(true, "");
        },
        [this] { DisplayStats(); },
        TimerOf(tTimerId::Light),
        TimerOf(tTimerId::Banner),
        TimerOf(tTimerId::ReadTemp),
        TimerOf(tTimerId::Check)};
    ResetStatistics(*m_core, actions);
}

void tMonitorApp::UploadNow() {
    // Before the upload, the callback reruns the handlers of those pictures whose timers are
    // enabled; disabled pictures are not drawn.
    Publisher().UploadByHand(m_settings, m_messages, [this] {
        if (TimerOf(tTimerId::Light).Enabled()) OnLightTimer();
        if (TimerOf(tTimerId::Banner).Enabled()) OnBannerTimer();
    });
}

void tMonitorApp::ShowInfo() {
    m_events.WriteEvent("Showing splash screen");
    m_view.ShowSplash();
}

// For example, "mnuCalorixForum1" becomes "mnuCalorixForum" and opens the forum page in German or
// English. Any item not matched below opens the site's main address.
void tMonitorApp::OpenWebPage(std::string_view item) {
    // The tray twins carry the main entry's name with a "1".
    if (item.ends_with('1')) item.remove_suffix(1);
    const std::string site = kProductWebAddress;
    std::string address = site;
    if (item == "TfrmInfo") {
        address = site + "features/";
    } else if (item == "mnuCalorixForum") {
        address = site + (m_settings.German ? "forum/de/" : "forum/en/");
    } else if (item == "mnuCalorixChat") {
        address = site + "chat/";
    }
    OpenURL(address, m_registry, m_launcher);
}

// The suggested name is the stem of the configured file name, so "light.png" suggests "light"; a
// cancelled dialog saves nothing.
void tMonitorApp::SaveFloatingAsChosen(tFloating picture) {
    const bool light = picture == tFloating::Light;
    const std::string& nameTemplate = light ? m_settings.Light : m_settings.Banner;
    const std::string suggested = fs::path(nameTemplate).stem().string();
    const std::optional<std::string> fileName =
        m_view.AskSaveFileName(m_messages[light ? "SaveLightAs" : "SaveBannerAs"], suggested);
    if (fileName) SaveFloatingAs(picture, *fileName);
}

void tMonitorApp::SaveFloatingAs(tFloating picture, const std::string& fileName) {
    std::string name = fileName;
    // A missing extension becomes ".png", so "shot" is saved as "shot.png" while "shot.jpg" keeps
    // its type.
    if (fs::path(name).extension().empty()) name += ".png";
    const char* code = picture == tFloating::Light ? "sil " : "sib ";
    // Every failure is logged with the picture's prefix and no status is shown; only a successful
    // write reports to the user.
    try {
        RefreshZoneRules();
        tCanvas image(0, 0, Fonts());
        const bool withFonts = DrawWithFonts(image.Fonts(), [&] {
            if (picture == tFloating::Light) {
                DrawLight(image, *m_picture);
            } else {
                DrawBanner(image, *m_picture);
            }
        });
        // A picture drawn without its fonts would not look like the one on screen, so it is
        // dropped.
        if (!withFonts) {
            m_events.WriteEvent(code + std::string("The picture was drawn without its fonts and is "
                                                   "not saved"));
            return;
        }
        m_events.WriteEvent("Saving " + name);
        std::string error;
        if (!WriteImageFile(image, name, &error)) {
            m_events.WriteEvent(code + error);
            return;
        }
        ShowStatus(Format(m_messages["SavedSuccessfully"], name.c_str()));
    } catch (const std::exception& e) {
        m_events.WriteEvent(code + std::string(e.what()));
    }
}

bool tMonitorApp::AutoUploadOn() const {
    return m_settings.AutoConnect;
}

bool tMonitorApp::DebugOn() const {
    return m_settings.Debug;
}

bool tMonitorApp::ExpertOn() const {
    return m_options.switches.expert;
}

bool tMonitorApp::FloatingShown(tFloating window) const {
    return m_floatingShown[FloatingIndex(window)];
}

bool tMonitorApp::ClickThroughOn() const {
    return m_settings.ClickThrough;
}

tStatsItem tMonitorApp::CheckedView() const {
    return m_statsView.checked;
}

// Redraws only when the wheel actually moved the view, and returns whether it did so the caller
// can tell.
bool tMonitorApp::WheelTurned(bool up) {
    const bool moved = up ? WheelUp(m_statsView) : WheelDown(m_statsView);
    if (moved) DisplayStats();
    return moved;
}

// Any exception while building the hint is logged and yields an empty hint, so hovering never
// throws into the view.
std::string tMonitorApp::HintAt(int x, int y) {
    try {
        const tHintInput input{m_settings, m_messages, m_locale, m_rs, m_zoneRules, m_events};
        return HoverHint(m_statsView, m_clock.LocalNow(), m_histories, m_hover, x, y, input);
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("ismm1 ") + e.what());
        return {};
    }
}

void tMonitorApp::DoubleClicked(int x, int y) {
    try {
        // The options page is chosen from the place under the pointer and the statistics width.
        OpenOptions(OptionsPageForDoubleClick(m_hover, x, y, m_settings.StatsWidth));
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("ismd1 ") + e.what());
    }
}

void tMonitorApp::PixelRatioChanged() {
    DisplayStats();
}

// Positions are kept only where the platform reports them; at shutdown ShutdownFinish hands them
// to FloatingWindowHidden, using a default position if none was stored.
void tMonitorApp::FloatingMoved(tFloating window, int x, int y) {
    if (!m_view.ReportsWindowPositions()) return;
    m_floatingPos[FloatingIndex(window)] = tWindowPos{x, y};
}

}  // namespace cx

#pragma once
// The line between the monitor's life and what it shows. The life (start-up,
// timers, settings, shutdown) runs on QtCore alone and talks to a view through
// IMonitorView; the desktop view draws windows, a tray icon and menus with Qt
// Widgets, the headless view shows nothing: it logs every question and takes
// its safe answer. The view reports what the user does through
// IMonitorCommands, which the life implements.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "monitor/core/StatsView.h"
#include "monitor/render/Canvas.h"
#include "settings/Captions.h"

namespace cx {

// The tray icons: automatic upload on, off, a transfer running, and an alarm
// in force (shown over the other three while any alarm is active).
enum class tTrayIcon { Default = 0, Inactive = 1, Active = 2, Alarm = 3 };

enum class tMessageIcon { Error, Warning, Information };

// The floating picture windows.
enum class tFloating { Light, Banner };

// The floating window's place in the arrays the life keeps for both.
inline size_t FloatingIndex(tFloating window) {
    return window == tFloating::Light ? 0 : 1;
}

// A rectangle of the screen: the work area (desktop without panels) or the
// whole desktop over every monitor. Right and bottom lie outside it.
struct tScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const tScreenRect&) const = default;
};

// What the user asks of the monitor through its windows, tray and menus. The
// view calls these on the main thread; each does the whole action, including
// any question it asks back through the view.
class IMonitorCommands {
public:
    virtual ~IMonitorCommands() = default;

    // Tray icon: a single left click toggles the main window; a double click
    // toggles automatic upload and then the main window.
    virtual void TrayClicked() = 0;
    virtual void TrayDoubleClicked() = 0;
    // The main window was minimised: it hides to the tray.
    virtual void MainWindowMinimised() = 0;
    // The main window's close button. True when the window may close (the
    // program then shuts down); false when the close is refused.
    virtual bool MainWindowCloseRequested() = 0;

    // Menu entries, by the name of the main-menu entry (the tray twin does
    // the same).
    virtual void ExitChosen() = 0;                      // mnuExit, mnuExit1
    virtual void ViewChosen(tStatsItem item) = 0;       // mnuStats, mnuStats24, mnuStats7
    virtual void BackOneDay() = 0;                      // mnuBack1Day
    virtual void ForwardOneDay() = 0;                   // mnuForward1Day
    virtual void ToggleFloating(tFloating window) = 0;  // mnuLight, mnuBanner
    virtual void ToggleClickThrough() = 0;              // mnuClickThrough
    virtual void OpenOptions(int page) = 0;             // the options pages, 1 to 14
    virtual void OpenSystemInfo() = 0;                  // mnuSystemInfo
    virtual void ToggleAutoUpload() = 0;                // mnuAutoUpload
    virtual void CheckForUpdateNow() = 0;               // mnuCheckForUpdate
    virtual void ResetStatisticsChosen() = 0;           // mnuResetStatistics
    virtual void UploadNow() = 0;                       // mnuUpload
    virtual void ShowInfo() = 0;                        // mnuInfo: the splash
    // mnuCalorix, mnuCalorixForum, mnuCalorixChat; "TfrmInfo" for the
    // feature page that a click on the splash picture opens.
    virtual void OpenWebPage(std::string_view item) = 0;
    // mnuSaveLightAs / mnuSaveBannerAs: the life asks for the file name
    // (AskSaveFileName with its title and proposed name) and saves.
    virtual void SaveFloatingAsChosen(tFloating picture) = 0;

    // The states the menus show when they open.
    virtual bool AutoUploadOn() const = 0;
    virtual bool DebugOn() const = 0;
    virtual bool ExpertOn() const = 0;
    virtual bool FloatingShown(tFloating window) const = 0;
    virtual bool ClickThroughOn() const = 0;
    virtual tStatsItem CheckedView() const = 0;

    // The statistics picture: the mouse wheel (true when the view moved and
    // the wheel event is used up), the hover hint at (x, y) in picture pixels
    // (empty: no hint), and a double click.
    virtual bool WheelTurned(bool up) = 0;
    virtual std::string HintAt(int x, int y) = 0;
    virtual void DoubleClicked(int x, int y) = 0;

    // A floating window was moved by the user; the position is remembered
    // when the window hides.
    virtual void FloatingMoved(tFloating window, int x, int y) = 0;

    // A window's picture is on a screen with another device pixel ratio now
    // (moved to another screen, or the screen's scale changed): the pictures
    // are drawn again at the new ratio.
    virtual void PixelRatioChanged() {}

    // The desktop session ends (the session manager's logout or shutdown):
    // the monitor shuts down without asking anything, as on
    // WM_QUERYENDSESSION.
    virtual void SessionEnding() {}
    // The session manager asks for the session's data to be saved: a
    // checkpoint of the session, or the first step of its end. The monitor
    // saves what it holds and runs on; the end, if it comes, comes as
    // SessionEnding.
    virtual void SessionSaving() {}

    // The emergency power-off's alert window was clicked: the countdown is
    // aborted.
    virtual void EmergencyAlertClicked() {}
};

// ---- The emergency power-off's alert window (TfrmAlert).
// What it shows: the reason, the IsGoingToPO message (with "%s" for the
// reason), the language file whose section "Alert" gives its captions, the
// seconds left, and whether it beeps ([PowerOff] POBeep).
struct tEmergencyAlert {
    std::string reason;
    std::string goingToPowerOff;
    std::string languageFile;
    int secondsLeft = 0;
    bool beep = false;
};
// ----

// What the monitor's life asks the screen to do. Every call comes on the main
// thread.
class IMonitorView {
public:
    virtual ~IMonitorView() = default;

    // False for the headless view: nothing is ever on a screen.
    virtual bool IsDesktop() const = 0;

    // A message box with one OK button; headless: logged.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             tMessageIcon icon) = 0;
    // A Yes/No question; headless: logged, and `safeAnswer` is the answer.
    virtual bool AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) = 0;
    // The file a save-as command writes; nothing when the user cancels (and
    // always nothing headless). The dialog has the title `title`, proposes
    // `suggested` and filters by the text given to the caption target's
    // SetSaveDialogFilter; a chosen name without extension gets the one of
    // the chosen filter entry (".png" for the first, ".gif" for the second).
    virtual std::optional<std::string> AskSaveFileName(const std::string& title,
                                                       const std::string& suggested) = 0;

    // The splash window, modally: returns when it has faded in, stayed two
    // seconds and faded out (or was clicked away). Headless: returns at once.
    // The desktop view wires the splash's click to the commands given to
    // CreateWindows, so the life creates the windows first.
    virtual void ShowSplash() = 0;
    // Cuts the information window short while ShowSplash runs: it fades out
    // at once. A close asked for during the start need not wait for it.
    virtual void EndSplash() {}
    // True once the connection to the display has broken (the X server went
    // away); the windows can then no longer be shown, hidden or closed.
    virtual bool DisplayLost() const { return false; }

    // Creates the main window (hidden), its menus and the tray menu, wired to
    // `commands`, which outlives the view's windows.
    virtual void CreateWindows(IMonitorCommands& commands) = 0;
    // The menus by component name, for the language file's captions; null
    // headless.
    virtual ICaptionTarget* CaptionTarget() = 0;

    // The tray icon: added at start, changed with the upload state and the
    // reading tip, removed at shutdown. A desktop
    // without a tray keeps the main window reachable instead.
    virtual void AddTrayIcon(tTrayIcon icon, const std::string& tip) = 0;
    virtual void SetTrayIcon(tTrayIcon icon) = 0;
    virtual void SetTrayTip(const std::string& tip) = 0;
    // A number written on the tray icon (the hottest temperature), empty for
    // none.
    virtual void SetTrayNumber(const std::string& /*number*/) {}
    virtual void RemoveTrayIcon() = 0;
    // Whether the icon is in a tray (a desktop without one keeps the main
    // window open instead).
    virtual bool TrayShown() const { return true; }

    // The main window.
    virtual void SetMainTitle(const std::string& title) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // The running upload's progress under the status text: `current` of
    // `total` bytes and their size text; `total` 0 ends it.
    virtual void SetStatusProgress(uint64_t current, uint64_t total,
                                   const std::string& sizeText) = 0;
    virtual void SetMainOnTop(bool onTop) = 0;
    virtual void SetChartHints(bool on) = 0;
    // Shows the window (restoring it when minimised) and, when asked, brings
    // it to the front.
    virtual void ShowMainWindow(bool bringToFront) = 0;
    virtual void HideMainWindow() = 0;
    virtual bool MainWindowVisible() const = 0;
    // The main window's outer size and position, and placing it.
    virtual tScreenRect MainWindowFrame() const = 0;
    // Whether the platform tells where windows are. Wayland does not: its
    // compositor places every window and the positions read back are made up,
    // so none of them is kept.
    virtual bool ReportsWindowPositions() const { return true; }
    virtual void MoveMainWindow(int left, int top) = 0;
    // The statistics picture shown in the main window, which sizes itself to
    // it; ReleaseChart frees the window's copy while it is hidden.
    virtual void ShowChart(const tCanvas& chart) = 0;
    virtual void ReleaseChart() = 0;
    // The device pixel ratio of the screen the chart, or a floating window,
    // is shown on: its picture is drawn at that scale, so that it is crisp
    // there. 1 where there is no screen.
    virtual double ChartPixelRatio() const { return 1.0; }
    virtual double FloatingPixelRatio(tFloating) const { return 1.0; }

    // The floating windows: shown with a picture (created on first show, sized
    // to the picture), moved, closed. Opacity 255 is opaque.
    virtual void ShowFloating(tFloating window, const tCanvas& picture) = 0;
    virtual void MoveFloating(tFloating window, int x, int y) = 0;
    virtual std::optional<tScreenRect> FloatingFrame(tFloating window) const = 0;
    virtual void CloseFloating(tFloating window) = 0;
    virtual void SetFloatingStyle(uint8_t opacity, bool clickThrough, bool onTop) = 0;

    // The screen: the work area of the primary screen and the whole desktop.
    virtual tScreenRect WorkArea() const = 0;
    virtual tScreenRect Desktop() const = 0;

    // Closes every window the view made (shutdown).
    virtual void DestroyWindows() = 0;

    // ---- The emergency power-off's alert: shown (or, when it is up, given
    // the new reason and count), its count set each second, and closed when
    // the countdown ends for any reason other than a click. A click on it
    // reaches IMonitorCommands::EmergencyAlertClicked. Headless: nothing is
    // shown; the life writes the countdown to the logs.
    virtual void ShowEmergencyAlert(const tEmergencyAlert&) {}
    virtual void SetEmergencyCountdown(int) {}
    virtual void CloseEmergencyAlert() {}
    virtual bool EmergencyAlertShown() const { return false; }
    // ----
};

}  // namespace cx

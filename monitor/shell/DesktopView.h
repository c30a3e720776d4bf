#pragma once
// The monitor's desktop view: the tray icon, the main window with its menus,
// the light and banner windows, the information window, message boxes and the
// save dialog, over Qt Widgets. The monitor's life drives it through
// IMonitorView; what the user does goes back through IMonitorCommands.
//
// A desktop without a tray keeps the main window reachable: while the tray
// icon is wanted and no tray is there, the main window is shown and hiding it
// only minimises it; the icon appears when a tray starts later.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "monitor/app/MonitorView.h"
#include "monitor/shell/EmergencyAlert.h"
#include "monitor/shell/FloatingWindow.h"
#include "monitor/shell/MainWindow.h"
#include "monitor/shell/SplashWindow.h"

class QMenu;
class QSystemTrayIcon;

namespace cx {

// Hands the session manager's end of the session (a quit event to the
// application) to the monitor's life instead of Qt's own quit.
class tSessionEndFilter final : public QObject {
public:
    explicit tSessionEndFilter(std::function<void()> onSessionEnd);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onSessionEnd;
};

class tDesktopView final : public IMonitorView {
public:
    // Needs a QApplication. `splashTiming` lets tests keep the splash short.
    explicit tDesktopView(tSplashTiming splashTiming = {});
    ~tDesktopView() override;

    bool IsDesktop() const override { return true; }
    void ShowMessage(const std::string& text, const std::string& caption,
                     tMessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) override;
    std::optional<std::string> AskSaveFileName(const std::string& title,
                                               const std::string& suggested) override;
    void ShowSplash() override;
    void EndSplash() override;
    bool DisplayLost() const override;

    void CreateWindows(IMonitorCommands& commands) override;
    ICaptionTarget* CaptionTarget() override;

    void AddTrayIcon(tTrayIcon icon, const std::string& tip) override;
    void SetTrayIcon(tTrayIcon icon) override;
    void SetTrayTip(const std::string& tip) override;
    void SetTrayNumber(const std::string& number) override;
    void RemoveTrayIcon() override;

    void SetMainTitle(const std::string& title) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusProgress(uint64_t current, uint64_t total, const std::string& sizeText) override;
    void SetMainOnTop(bool onTop) override;
    void SetChartHints(bool on) override;
    void ShowMainWindow(bool bringToFront) override;
    void HideMainWindow() override;
    bool MainWindowVisible() const override;
    tScreenRect MainWindowFrame() const override;
    bool ReportsWindowPositions() const override;
    bool TrayShown() const override;
    void MoveMainWindow(int left, int top) override;
    void ShowChart(const tCanvas& chart) override;
    double ChartPixelRatio() const override;
    double FloatingPixelRatio(tFloating window) const override;
    void ReleaseChart() override;

    void ShowFloating(tFloating window, const tCanvas& picture) override;
    void MoveFloating(tFloating window, int x, int y) override;
    std::optional<tScreenRect> FloatingFrame(tFloating window) const override;
    void CloseFloating(tFloating window) override;
    void SetFloatingStyle(uint8_t opacity, bool clickThrough, bool onTop) override;

    tScreenRect WorkArea() const override;
    tScreenRect Desktop() const override;

    void DestroyWindows() override;

    void ShowEmergencyAlert(const tEmergencyAlert& alert) override;
    void SetEmergencyCountdown(int seconds) override;
    void CloseEmergencyAlert() override;
    bool EmergencyAlertShown() const override;

    // For tests and the program: the windows as they are (null when absent).
    TfrmCalorixMain* MainWindow() const { return m_main.get(); }
    QMenu* TrayMenu() const { return m_trayMenu.get(); }
    QSystemTrayIcon* Tray() const { return m_tray.get(); }
    TfrmFloating* Floating(tFloating window) const;
    // The splash while ShowSplash runs.
    TfrmInfo* Splash() const { return m_splash; }
    // The emergency power-off's alert while it is up.
    TfrmAlert* EmergencyAlert() const { return m_alert.Window(); }

private:
    bool TrayReachable() const;
    void ShowMainNow(bool bringToFront);
    void WatchForTray();
    QWidget* DialogParent() const;
    std::unique_ptr<TfrmFloating>& Slot(tFloating window);

    tSplashTiming m_splashTiming;
    tCommandsRef m_commands;
    std::unique_ptr<tSessionEndFilter> m_sessionEnd;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<TfrmCalorixMain> m_main;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<TfrmFloating> m_light;
    std::unique_ptr<TfrmFloating> m_banner;
    TfrmInfo* m_splash = nullptr;
    tEmergencyAlertWindow m_alert{m_commands};
    tFloatingStyle m_floatingStyle;
    tTrayIcon m_icon = tTrayIcon::Default;
    // The number on the tray icon, and the icon last drawn with it.
    QString m_trayNumber;
    QIcon m_numberedIcon;
    tTrayIcon m_numberedState = tTrayIcon::Default;
    QString m_numberedText;
    bool m_trayWanted = false;
    QTimer m_trayWatch;
    // The main window's first show waits for the event loop, so that the
    // placement that follows it in the same turn reaches the window manager
    // with the window (before it is framed, a move would place the inside of
    // the window where its frame belongs).
    bool m_firstShowPending = false;
    bool m_shownOnce = false;
};

}  // namespace cx

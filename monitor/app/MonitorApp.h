#pragma once
// The monitor's life on QtCore: the settings, messages, reading set and
// histories of the process, the main window's timers and the messages other
// programs send it, the initialisation, the options changes and the ordered
// shutdown. What is shown goes through an IMonitorView, so the same life runs
// with windows and a tray, or headless.
#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/app/CommandLine.h"
#include "monitor/app/EmergencyReadiness.h"
#include "monitor/app/MonitorEmergency.h"
#include "monitor/app/MonitorGuard.h"
#include "monitor/app/MonitorInstance.h"
#include "monitor/app/MonitorStage.h"
#include "monitor/app/MonitorTimer.h"
#include "monitor/app/MonitorView.h"
#include "monitor/app/Publisher.h"
#include "monitor/app/SystemEvents.h"
#include "monitor/app/WindowPlacement.h"
#include "monitor/core/CoreContext.h"
#include "monitor/core/ReadingCycle.h"
#include "monitor/core/StatsHover.h"
#include "monitor/core/StatsView.h"
#include "monitor/render/Canvas.h"
#include "monitor/render/ChartPass.h"
#include "monitor/render/IconFile.h"
#include "monitor/render/PictureContext.h"
#include "monitor/render/SaveImage.h"
#include "platform/Autostart.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBus.h"
#include "platform/Power.h"
#include "platform/Processes.h"
#include "readings/ReadingPass.h"
#include "readings/ValueBlock.h"
#include "settings/EventLog.h"
#include "settings/Messages.h"
#include "settings/RegistryValues.h"
#include "settings/SettingsFiles.h"

namespace cx {

// The window classes of the system's programs.
inline constexpr const char* kOptionsWindowClass = "TfrmOptions";
inline constexpr const char* kSysInfoWindowClass = "TfrmSysInfo";
inline constexpr const char* kOptionsProgram = "cxoptions";
inline constexpr const char* kSysInfoProgram = "cxsysinfo";

// What the entry decided before the life begins.
struct tStartOptions {
    tCommandLine switches;
    std::string programDirectory;   // with trailing '/'
    std::string settingsDirectory;  // with trailing '/'
    // Why the settings are not where they were meant to be; empty when they are.
    std::string settingsFallback;
    // The folder of the instance lock and the message bus; empty: RuntimeFolder().
    std::string runtimeFolder;
    // The user's locale for the default language file; empty: the process's.
    std::string localeName;
    // The registry values file; empty: DefaultRegistryValuesFile().
    std::filesystem::path registryFile;
    tAutostartFolders autostartFolders = DefaultAutostartFolders();
    // Where the readers and /metrics find /sys, /proc and /dev: "/" but for
    // a monitor run on a copied tree (CALORIX_SYSTEM_ROOT).
    std::string systemRoot = "/";
};

// "light" or "banner", for the event log's lines.
inline const char* NameOf(tFloating window) {
    return window == tFloating::Light ? "light" : "banner";
}

// Whether a saved picture is to be uploaded too.
inline bool MarkedForUpload(const tSettings& s) {
    return (s.SaveLight && s.UploadLight) || (s.SaveBanner && s.UploadBanner);
}

// The outside services of the life; null members take this process's own.
struct tMonitorServices {
    const IClock* clock = nullptr;         // SystemClock()
    IPowerBackend* power = nullptr;        // DefaultPowerBackend()
    IProcessLauncher* launcher = nullptr;  // DefaultLauncher()
    IPublisher* publisher = nullptr;       // see `publish`
    // Without a publisher given: true makes the real one (uploads, the web
    // server, the update check), false a tNoPublisher.
    bool publish = false;
    // Watch the end signals, clock settings and logind's sleep signal.
    bool watchSystemEvents = true;
    // The emergency power-off's countdown: its step, the program that
    // announces it on the terminals (a name is looked for on PATH) and where
    // its lines go (null: the logs alone).
    int emergencyTickMs = kEmergencyTickMs;
    std::string wallProgram = "wall";
    std::FILE* emergencyLines = stderr;
};

// The main window's timers, by name.
enum class tTimerId { ReadTemp, Log, Check, AutoConnect, Update, Light, Banner };
inline constexpr size_t kTimerCount = 7;

class tMonitorApp final : public QObject, public IMonitorCommands, private IPublishOwner {
    Q_OBJECT

public:
    tMonitorApp(tStartOptions options, IMonitorView& view, tMonitorServices services = {});
    ~tMonitorApp() override;
    tMonitorApp(const tMonitorApp&) = delete;
    tMonitorApp& operator=(const tMonitorApp&) = delete;

    // The entry from the settings folder on: the instance lock (first, so a
    // second start changes nothing), the event-log reset, the language file,
    // settings and messages, the windows and the initialisation. The
    // exit code when the start ends here (a second start, no language file,
    // a close asked for during the start and carried out at its end);
    // nothing when the monitor now runs in the event loop.
    std::optional<int> Start();

    // A message of another program to the main window; the answer of a send.
    int64_t HandleWindowMessage(const tWindowMessage& message);
    // WM_CLOSE: the close query, then the shutdown. False when refused.
    // While starting, the close is carried out once the start is through.
    bool CloseMainForm(bool fromExitMenu = false);
    // WM_QUERYENDSESSION, a session logout and the end signals: no question
    // is asked, the monitor shuts down (while starting: once the start is
    // through).
    void QueryEndSession();
    // The process is ending under the life (a library called exit(), as
    // Qt's X11 connection does when the display goes away): the shutdown's
    // work that needs no screen, at once. The histories (with backups) and
    // the window settings are written, the message bus is left.
    void EndAtProcessExit();
    // WM_OPTIONSCHANGED.
    void OptionsChanged();
    // The system clock was set (WM_TIMECHANGE).
    void TimeChanged();
    // A power broadcast code of the reading cycle.
    void PowerBroadcast(uint32_t code);

    // The guard's rules, with the alarms in force.
    const tGuard& GuardRules() const { return m_guard->Rules(); }
    tMonitorGuard& Guard() { return *m_guard; }
    const tMonitorEmergency& Emergency() const { return *m_emergency; }
    tMonitorEmergency& Emergency() { return *m_emergency; }
    // True once the shutdown has run.
    bool Closed() const { return m_stage.Closed(); }
    tStage Stage() const { return m_stage.Stage(); }

    // What the life holds, for the views and for tests.
    const tSettings& Settings() const { return m_settings; }
    const tMessages& Messages() const { return m_messages; }
    const tHistories& Histories() const { return m_histories; }
    const tMonitorTimer& Timer(tTimerId id) const { return *m_timers[static_cast<size_t>(id)]; }
    const std::string& LanguageFile() const { return m_languageFile; }
    const tEventLog& Events() const { return m_events; }
    const std::string& LastSavedPicture(tFloating picture) const {
        return picture == tFloating::Light ? m_lastLightPath : m_lastBannerPath;
    }

    // The statistics chart of `view` as PNG bytes, `width` pixels wide (0:
    // the settings' width), drawn from the histories as they are now; the
    // main window's own view is left as it is.
    std::optional<std::string> ChartPng(tStatsItem view, int width) override;

    // The timers' work.
    void OnReadTempTimer();
    void OnLogTimer();
    void OnAutoConnectTimer();
    void OnUpdateTimer();
    void OnLightTimer();
    void OnBannerTimer();

    // IMonitorCommands
    void TrayClicked() override;
    void TrayDoubleClicked() override;
    void MainWindowMinimised() override;
    bool MainWindowCloseRequested() override;
    void ExitChosen() override;
    void ViewChosen(tStatsItem item) override;
    void BackOneDay() override;
    void ForwardOneDay() override;
    void ToggleFloating(tFloating window) override;
    void ToggleClickThrough() override;
    void OpenOptions(int page) override;
    void OpenSystemInfo() override;
    void ToggleAutoUpload() override;
    void CheckForUpdateNow() override;
    void ResetStatisticsChosen() override;
    void UploadNow() override;
    void ShowInfo() override;
    void OpenWebPage(std::string_view item) override;
    void SaveFloatingAsChosen(tFloating picture) override;
    // Draws the light or the banner and writes it to `fileName` (".png" is
    // added when it has no extension); the last saved path stays as it was,
    // so a picture saved by hand is not uploaded.
    void SaveFloatingAs(tFloating picture, const std::string& fileName);
    bool AutoUploadOn() const override;
    bool DebugOn() const override;
    bool ExpertOn() const override;
    bool FloatingShown(tFloating window) const override;
    bool ClickThroughOn() const override;
    tStatsItem CheckedView() const override;
    bool WheelTurned(bool up) override;
    std::string HintAt(int x, int y) override;
    void DoubleClicked(int x, int y) override;
    void FloatingMoved(tFloating window, int x, int y) override;
    void PixelRatioChanged() override;
    void SessionEnding() override;
    void SessionSaving() override;
    void EmergencyAlertClicked() override;

private:
    tMonitorTimer& TimerOf(tTimerId id) { return *m_timers[static_cast<size_t>(id)]; }

    // Entry steps.
    std::optional<int> ChooseLanguage();
    // Says once when the settings folder is not the one meant for them, or
    // when nothing can be saved in it; false
    // when the monitor must then end (headless).
    bool SettingsFolderWritable();
    void LoadSettingsAndMessages();
    void LoadAllSettings();
    tSettingsContext SettingsContext() const;
    // The initialisation of the main window; false when it must end ("im1").
    bool Initialise();
    void ApplySettings();
    void StartSpeedFan(bool atStartUp);
    // The close query of the main window; true when it may close.
    bool CloseQuery(bool fromExitMenu);
    void Shutdown();
    // The shutdown's steps up to its information window: settings and
    // histories written, the timers and publishing stopped.
    void ShutdownWriteAndStop(bool withView);
    // The shutdown's steps after its information window; `withView` false
    // when there is no screen left to close windows on.
    void ShutdownFinish(bool withView);
    // The histories with backups, once, and only when they were loaded.
    void WriteFinalLogs();
    // Notes a close asked for during the start and cuts the start's
    // information window short.
    void CloseAskedWhileStarting();
    void SaveWindowSettings();
    void LeaveMessageBus();

    // Drawing and showing.
    void DisplayStats();
    void DrawChart();
    void ShowMain(bool bringToFront);
    void HideToTray();
    void PlaceFloating(tFloating window);
    void HideFloating(tFloating window);
    std::shared_ptr<tFontLibrary> Fonts();
    void TrimMemory();
    // `alarm`: the line of an alarm, which other messages do not replace
    // while any alarm is in force.
    void ShowStatus(const std::string& message, bool alarm = false);
    // Once at start: a desktop without a tray keeps the main window open, and
    // a compositor that places the windows itself (Wayland) places the
    // floating ones; both are said on stderr, in the event log and the
    // status bar.
    void SayWhatTheDesktopLacks();
    tTrayIcon CurrentTrayIcon() const;
    // The hottest temperature in whole degrees for the tray icon, while the
    // user asked for it and a temperature has a reading; else empty.
    std::string TrayNumber() const;
    void UpdateTitle();

    // IPublishOwner: what the uploads, the web server and the update check
    // hand back, on the main thread.
    const tEventLog& PublishEvents() const override { return m_events; }
    bool PublishDebug() const override { return m_settings.Debug; }
    void ShowPublishStatus(const std::string& text) override { ShowStatus(text); }
    void ReportPublishError(const std::string& text) override { SayToUser(text); }
    // A line a headless monitor's user must see (a failed save or upload) on
    // standard error; a desktop shows it in the status bar instead.
    void SayToUser(const std::string& text);
    void UploadRunning(bool running) override;
    void UploadProgress(uint64_t current, uint64_t total) override;
    bool AskPublishQuestion(const std::string& text, const std::string& caption) override;
    void OpenAddress(const std::string& address) override;
    void StoreUpdateCheck(int32_t updateCheck) override;
    void StopAutomaticChecks() override;
    void StoreFtpCertFingerprint(const std::string& fingerprint) override;
    // [Misc] CheckForUpdate and UpdateCheck into CXClient.ini.
    void SaveUpdateKeys();

    // Questions and messages: on a desktop through the view; headless they
    // are logged and take their safe answers.
    void Tell(const std::string& text, const std::string& caption, tMessageIcon icon);
    bool Ask(const std::string& text, const std::string& caption, bool safeAnswer);

    bool StartProgram(const char* program, const std::string& parameter);
    tSaveContext SaveContext();
    void RefreshZoneRules();

    tStartOptions m_options;
    IMonitorView& m_view;
    const IClock& m_clock;
    IPowerBackend& m_power;
    IProcessLauncher& m_launcher;
    tNoPublisher m_noPublisher;
    std::unique_ptr<IPublisher> m_ownPublisher;
    IPublisher* m_publisherGiven;
    IPublisher& Publisher() const { return *m_publisherGiven; }
    bool m_watchSystemEvents;

    tSettings m_settings;
    // The settings and files as last read or written: only what the monitor
    // changed since is written back, so hand edits made meanwhile stay.
    tSettingsSnapshot m_savedSettings;
    tEventLog m_events;
    tLocaleFormats m_locale;
    tTimeZoneRules m_zoneRules;
    tMessages m_messages;
    std::string m_languageFile;
    tRegistryValues m_registry;
    tAutostart m_autostart;
    tMessageBus m_bus;
    std::string m_userName;

    tReadingSet m_rs;
    tReadingSources m_sources;
    std::unique_ptr<tReadingContext> m_readingContext;
    tHistories m_histories;
    std::unique_ptr<tCoreContext> m_core;

    std::array<std::unique_ptr<tMonitorTimer>, kTimerCount> m_timers;
    std::unique_ptr<tCycleTimers> m_cycleTimers;
    std::unique_ptr<tReadingCycle> m_cycle;
    // The limits on the readings and their alarms, fed after every reading tick.
    std::unique_ptr<tMonitorGuard> m_guard;
    // The alarm changes of the passes since the last reading tick.
    std::vector<tAlarm> m_alarmChanges;
    // The emergency power-off, fed with the alarms in force after every pass.
    std::unique_ptr<tMonitorEmergency> m_emergency;
    std::unique_ptr<tEmergencyReadiness> m_readiness;
    std::vector<tAlarm> ActiveAlarms() const {
        return m_guard ? m_guard->Rules().ActiveAlarms() : std::vector<tAlarm>{};
    }

    std::shared_ptr<tFontLibrary> m_fonts;
    std::unique_ptr<tPictureContext> m_picture;
    std::unique_ptr<tChartContext> m_chartContext;
    tChartIcons m_chartIcons;  // the chart context points into it
    tCanvas m_chart;
    tCanvas m_lightImage;
    tCanvas m_bannerImage;
    tHoverData m_hover;
    tStatsView m_statsView;

    tValueBlock m_valueBlock;
    std::unique_ptr<tMonitorInstance> m_instance;
    std::unique_ptr<tWindowListener> m_listener;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
    std::unique_ptr<tTerminationSignals> m_signals;
    std::unique_ptr<tClockSetWatcher> m_clockWatcher;
    std::unique_ptr<tSleepWatcher> m_sleepWatcher;

    tSavedPosition m_mainPosition;
    bool m_mainPlaced = false;
    std::array<bool, 2> m_floatingShown{};
    std::array<bool, 2> m_floatingPlaced{};
    std::array<std::optional<tWindowPos>, 2> m_floatingPos;
    std::string m_lastLightPath;
    std::string m_lastBannerPath;
    // The close-query handler is in place (a session end removes it).
    bool m_askOnClose = true;
    tMonitorStage m_stage;
    // WM_OPTIONSCHANGED came while starting: applied once the start is through.
    bool m_optionsChangedWhileStarting = false;
    bool m_trimmedAfterStart = false;
};

}  // namespace cx

#include "monitor/app/MonitorApp.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "monitor/app/AppPublisher.h"
#include "monitor/app/EntryMessages.h"
#include "monitor/app/Language.h"
#include "monitor/app/SpeedFan.h"
#include "monitor/core/DisplayStats.h"
#include "monitor/core/HistoryStore.h"
#include "monitor/render/Banner.h"
#include "monitor/render/Chart.h"
#include "monitor/render/ImageFiles.h"
#include "monitor/render/Light.h"
#include "platform/ProgramInfo.h"
#include "platform/Syslog.h"
#include "platform/SystemInfo.h"
#include "platform/WorkingSet.h"
#include "readings/BlockSources.h"
#include "readings/BlockSpeedFan.h"
#include "readings/FileSources.h"
#include "readings/SystemSources.h"
#include "readings/UserName.h"
#include "settings/Captions.h"
#include "settings/Directories.h"
#include "settings/Formats.h"
#include "settings/IniFile.h"
#include "settings/PrintableText.h"
#include "settings/ShellHelpers.h"
#include "settings/ValueFormats.h"

namespace cx {

namespace fs = std::filesystem;

namespace {

// Timer intervals of the main window, in milliseconds.
constexpr uint32_t kReadTempDesign = 20000;
constexpr uint32_t kCheckDesign = 5000;
constexpr uint32_t kAutoConnectDesign = 60000;
constexpr uint32_t kPictureDesign = 300000;
constexpr uint32_t kStartCheckInterval = 93000;
constexpr uint32_t kStartConnectInterval = 40000;
constexpr uint32_t kApplyLightInterval = 45000;
constexpr uint32_t kApplyBannerInterval = 50000;
constexpr uint32_t kApplyCheckInterval = 3000;
constexpr uint32_t kApplyUpdateInterval = 10000;
constexpr uint32_t kUpdateInterval = 300000;
constexpr uint32_t kLightInterval = 600000;
constexpr uint32_t kBannerInterval = 900000;

}  // namespace

tMonitorApp::tMonitorApp(tStartOptions options, IMonitorView& view, tMonitorServices services)
    : m_options(std::move(options)),
      m_view(view),
      m_clock(services.clock ? *services.clock : SystemClock()),
      m_power(services.power ? *services.power : DefaultPowerBackend()),
      m_launcher(services.launcher ? *services.launcher : DefaultLauncher()),
      m_publisherGiven(services.publisher),
      m_watchSystemEvents(services.watchSystemEvents),
      m_events(fs::path(m_options.settingsDirectory) / "CXEvents.txt", m_settings.Debug, m_clock),
      m_locale(SystemLocaleFormats()),
      m_autostart(m_options.autostartFolders),
      m_bus(m_options.runtimeFolder) {
    // Before the settings are loaded only the switch counts.
    m_settings.Debug = m_options.switches.debug;
    m_zoneRules = m_clock.ZoneRules();

    AddSystemSources(m_sources);
    AddBlockSources(m_sources);
    AddFileSources(m_sources,
                   tFileSourcePlaces{m_options.settingsDirectory, m_options.programDirectory,
                                     m_options.registryFile});
    m_readingContext =
        std::make_unique<tReadingContext>(
            tReadingContext{m_rs, m_settings, m_events, m_clock, m_options.systemRoot});
    m_core = std::make_unique<tCoreContext>(tCoreContext{
        m_histories, m_rs, m_settings, m_events, m_clock, m_options.settingsDirectory,
        [this](bool force) {
            ReadValues(*m_readingContext, m_sources, force);
            // The guard judges every pass; the tick shows what changed.
            if (m_guard) {
                for (tAlarm& change : m_guard->AfterPass(m_rs, m_settings))
                    m_alarmChanges.push_back(std::move(change));
                if (m_emergency) m_emergency->AfterPass(ActiveAlarms());
            }
            Publisher().SampleTaken(m_rs, m_settings, ActiveAlarms(), m_readiness->Ready());
        },
        m_locale});

    if (!m_publisherGiven) {
        if (services.publish) {
            IPublishOwner& owner = *this;
            m_ownPublisher = std::make_unique<tAppPublisher>(
                owner, tPublishPlaces{m_options.programDirectory, m_options.settingsDirectory,
                                      m_options.systemRoot,
                                      // The key systemd hands over with LoadCredential=.
                                      EnvironmentValue("CREDENTIALS_DIRECTORY")});
            m_publisherGiven = m_ownPublisher.get();
        } else {
            m_publisherGiven = &m_noPublisher;
        }
    }

    const auto make = [this](tTimerId id, const char* name, uint32_t interval,
                             void (tMonitorApp::*handler)()) {
        auto timer = std::make_unique<tMonitorTimer>(name, interval);
        if (handler) timer->SetHandler([this, handler] { (this->*handler)(); });
        m_timers[static_cast<size_t>(id)] = std::move(timer);
    };
    make(tTimerId::ReadTemp, "tmrReadTemp", kReadTempDesign, &tMonitorApp::OnReadTempTimer);
    make(tTimerId::Log, "tmrLog", kLogInterval, &tMonitorApp::OnLogTimer);
    // tmrCheck has no action: it never wakes the process.
    make(tTimerId::Check, "tmrCheck", kCheckDesign, nullptr);
    make(tTimerId::AutoConnect, "tmrAutoConnect", kAutoConnectDesign,
         &tMonitorApp::OnAutoConnectTimer);
    make(tTimerId::Update, "tmrUpdate", 0, &tMonitorApp::OnUpdateTimer);
    make(tTimerId::Light, "tmrLight", kPictureDesign, &tMonitorApp::OnLightTimer);
    make(tTimerId::Banner, "tmrBanner", kPictureDesign, &tMonitorApp::OnBannerTimer);
    m_cycleTimers = std::make_unique<tCycleTimers>(
        tCycleTimers{TimerOf(tTimerId::ReadTemp), TimerOf(tTimerId::Log), TimerOf(tTimerId::Check),
                     TimerOf(tTimerId::AutoConnect)});
    m_cycle = std::make_unique<tReadingCycle>(
        *m_core, *m_cycleTimers,
        tCycleDisplay{[this] { DisplayStats(); },
                      [this](const std::string& tip) { m_view.SetTrayTip(tip); }});
    m_guard = std::make_unique<tMonitorGuard>(m_events, m_messages);
    m_emergency = std::make_unique<tMonitorEmergency>(tEmergencyContext{
        m_view, m_power, m_events, m_messages, m_settings, m_options.programDirectory,
        m_languageFile, m_options.switches.dontForcePO, services.emergencyLines,
        services.wallProgram, services.emergencyTickMs});
    // The /metrics of the last sample follow each answer at once.
    m_readiness =
        std::make_unique<tEmergencyReadiness>(m_power, m_events, services.emergencyLines, [this] {
            if (m_rs.sample.time != 0 && m_stage.Running())
                Publisher().SampleTaken(m_rs, m_settings, ActiveAlarms(), m_readiness->Ready());
        });
    // Only a countdown that will really act is told to the whole machine; a
    // rehearsal on the recording backend (every test) stays in its own logs.
    if (dynamic_cast<tRecordingPowerBackend*>(&m_power) == nullptr)
        m_emergency->SetSystemEmergency(PostSyslogEmergency);

    m_picture = std::make_unique<tPictureContext>(
        tPictureContext{m_rs, m_settings, m_histories.log8h, m_messages, m_locale, m_zoneRules,
                        m_events, m_options.settingsDirectory, PlatformSystemFacts(), nullptr});
    m_chartContext = std::make_unique<tChartContext>(tChartContext{m_rs,
                                                                   m_settings,
                                                                   m_messages,
                                                                   m_locale,
                                                                   m_zoneRules,
                                                                   m_events,
                                                                   PlatformSystemFacts(),
                                                                   {},
                                                                   &m_histories.log8h,
                                                                   ProductLine()});
}

tMonitorApp::~tMonitorApp() {
    // Publishing's threads call back into the life: they end first.
    m_ownPublisher.reset();
    // The descriptors' watchers go before the descriptors.
    m_listenerNotifier.reset();
    m_listener.reset();
}

// ---------------------------------------------------------------- entry

std::optional<int> tMonitorApp::Start() {
    // One monitor per settings folder and per user session: a second start
    // shows the first one and ends. It is decided before anything is
    // touched, so a second start never deletes the running monitor's event
    // log or rewrites its settings.
    m_instance = std::make_unique<tMonitorInstance>(m_options.settingsDirectory, m_bus.Folder());
    if (m_instance->State() == tLockState::Taken) {
        tMessageBus(m_instance->RunningFolder())
            .PostMessage(kMonitorWindowClass, {WM_SHOWINSTANCE, 0, 0});
        SayAlreadyRunning();
        return 0;
    }
    if (m_instance->State() == tLockState::Failed) {
        ReportStartError(m_instance->Error());
        return 1;
    }

    // Every run starts a new event log.
    std::error_code code;
    fs::remove(fs::path(m_options.settingsDirectory) / "CXEvents.txt", code);

    if (std::optional<int> end = ChooseLanguage()) return end;
    LoadSettingsAndMessages();
    if (!SettingsFolderWritable()) return 1;

    m_listener = std::make_unique<tWindowListener>(
        std::string(kMonitorWindowClass),
        [this](const tWindowMessage& message) { return HandleWindowMessage(message); },
        m_options.runtimeFolder);
    if (m_listener->IsListening()) {
        m_listenerNotifier =
            std::make_unique<QSocketNotifier>(m_listener->Fd(), QSocketNotifier::Read);
        connect(m_listenerNotifier.get(), &QSocketNotifier::activated, this,
                [this] { m_listener->ProcessPending(); });
    }
    if (m_watchSystemEvents) {
        // A second signal while the shutdown runs changes nothing; one
        // during the start is carried out once the start is through.
        // A SIGHUP sent by a process (`systemctl reload calorix`) reads the
        // settings files again, as an options change does; the hang-up of
        // the monitor's terminal still ends it.
        m_signals = std::make_unique<tTerminationSignals>([this](int) { QueryEndSession(); },
                                                          [this] { OptionsChanged(); });
        m_clockWatcher = std::make_unique<tClockSetWatcher>([this] { TimeChanged(); });
        m_sleepWatcher = std::make_unique<tSleepWatcher>([this](bool goingToSleep) {
            PowerBroadcast(goingToSleep ? kPowerSuspend : kPowerResumeSuspend);
        });
    }

    m_view.CreateWindows(*this);
    if (!Initialise()) {
        // The start ends; nothing was loaded, so nothing is written.
        m_stage.BeginClosing();
        m_stage.SetClosed();
        LeaveMessageBus();
        return 1;
    }
    // A close asked for during the start is carried out now that the
    // histories are loaded; the process then ends without entering the
    // event loop, whose exit request would otherwise be lost.
    const tCloseRequest pending = m_stage.StartDone();
    switch (pending) {
        case tCloseRequest::EndSession:
            QueryEndSession();
            break;
        case tCloseRequest::Close:
            CloseMainForm(false);
            break;
        case tCloseRequest::None:
            break;
    }
    if (m_stage.Closed()) return 0;
    if (m_optionsChangedWhileStarting) OptionsChanged();
    // [Misc] Mini starts the monitor in the tray. A close that did not end
    // the monitor (hidden to the tray, or refused) leaves the window where
    // the close put it.
    if (!m_settings.Mini && pending == tCloseRequest::None) ShowMain(true);
    return std::nullopt;
}

bool tMonitorApp::SettingsFolderWritable() {
    // Kept elsewhere than meant: the user hears where, once.
    if (!m_options.settingsFallback.empty()) ReportStartError(m_options.settingsFallback);
    const std::string error = FolderWriteError(m_options.settingsDirectory);
    if (error.empty()) return true;
    ReportStartError("the settings folder " + m_options.settingsDirectory + " cannot be written (" +
                     error + "): no settings, histories, pictures or event log can be saved");
    // Headless, a monitor that keeps nothing has no work to do; on a desktop
    // it still shows the readings, and the user is told why nothing stays.
    if (!m_view.IsDesktop()) return false;
    m_view.ShowMessage(Format(m_messages["SettingsNotWritable"],
                              m_options.settingsDirectory.c_str(), error.c_str()),
                       "Calorix", tMessageIcon::Error);
    return true;
}

std::optional<int> tMonitorApp::ChooseLanguage() {
    const std::string localeName =
        m_options.localeName.empty() ? MessageLocaleName() : m_options.localeName;
    const std::optional<std::string> chosen = ChooseLanguageFile(
        fs::path(m_options.settingsDirectory) / kClientIni, m_options.programDirectory,
        DefaultLanguageFile(localeName),
        [this](const std::string& text) { Tell(text, "Error", tMessageIcon::Error); }, m_events);
    if (!chosen) return 1;
    m_languageFile = *chosen;
    return std::nullopt;
}

tSettingsContext tMonitorApp::SettingsContext() const {
    return {m_options.settingsDirectory,
            m_options.programDirectory,
            m_events,
            m_autostart,
            m_power,
            m_bus,
            UserName().value_or("")};
}

void tMonitorApp::LoadAllSettings() {
    LoadSettings(m_settings, SettingsContext());
    // A switch is never overruled by the settings file.
    if (m_options.switches.debug) m_settings.Debug = true;
    if (m_options.switches.zeroValue) m_settings.AcceptZeroValue = true;
    if (m_guard) m_guard->SayKeyProblems(m_settings);
    // Whether the emergency action could act is known before it has to.
    if (m_readiness) m_readiness->Check(m_settings.EmergencyActive, m_settings.EmergencySuspend);
    m_registry = tRegistryValues::Load(m_options.registryFile.empty() ? DefaultRegistryValuesFile()
                                                                      : m_options.registryFile);
    // Taken after the switches: what they turn on lasts for this run only.
    m_savedSettings = TakeSettingsSnapshot(m_settings, SettingsContext());
}

void tMonitorApp::LoadSettingsAndMessages() {
    try {
        LoadAllSettings();
        LoadMessageTable(m_messages, m_options.programDirectory, m_languageFile);
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("cx2 ") + e.what());
    }
}

bool tMonitorApp::Initialise() {
    m_view.ShowSplash();
    if (ICaptionTarget* target = m_view.CaptionTarget()) {
        target->SetCaption("mnuCalorix", kProductWebAddress);
        target->SetCaption("mnuCalorix1", kProductWebAddress);
    }
    m_events.WriteEvent("Installed in \"" + m_options.programDirectory + "\"");
    m_events.WriteEvent("Settings are in: \"" + m_options.settingsDirectory + "\"");
    m_userName = CurrentUserName(m_events);
    m_events.WriteEvent("Started as \"" + m_userName + "\"");
    if (ICaptionTarget* target = m_view.CaptionTarget()) {
        const fs::path programDir = m_options.programDirectory;
        ApplyMonitorCaptions(programDir / kEnglishLanguageFile, m_messages, *target);
        if (m_languageFile != kEnglishLanguageFile) {
            ApplyMonitorCaptions(programDir / m_languageFile, m_messages, *target);
        }
    }
    if (m_settings.OnTop) m_view.SetMainOnTop(true);

    InitReadings(*m_readingContext, m_sources);
    m_events.WriteEvent("Initializing log");
    try {
        ResetLogs(m_histories);
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("im1 ") + e.what());
        return false;
    }

    m_lastLightPath.clear();
    m_lastBannerPath.clear();
    m_statsView = {};

    const fs::path clientIni = fs::path(m_options.settingsDirectory) / kClientIni;
    const tIniFile client = tIniFile::Load(clientIni);
    // The keys count by being there, whatever their value.
    m_floatingShown[FloatingIndex(tFloating::Light)] = client.ValueExists("Misc", "ShowLight");
    m_floatingShown[FloatingIndex(tFloating::Banner)] = client.ValueExists("Misc", "ShowBanner");
    m_mainPosition = ReadMainWindowPosition(clientIni);

    m_view.AddTrayIcon(CurrentTrayIcon(), "Calorix");
    ApplySettings();
    SayWhatTheDesktopLacks();
    // The instance lock is held: this start may repair the files.
    ReadLogs(*m_core, tLogLoad::Maintenance);
    m_stage.SetHistoriesLoaded();

    TimerOf(tTimerId::ReadTemp).SetEnabled(true);
    TimerOf(tTimerId::Log).SetEnabled(true);
    TimerOf(tTimerId::Check).SetInterval(kStartCheckInterval);
    TimerOf(tTimerId::Check).SetEnabled(true);
    TimerOf(tTimerId::AutoConnect).SetInterval(kStartConnectInterval);
    TimerOf(tTimerId::AutoConnect).SetEnabled(true);

    m_valueBlock.Create(m_events);
    StartSpeedFan(true);
    // The section icons beside the program, for every chart drawing.
    m_chartIcons = LoadChartIcons(m_options.programDirectory, m_events);
    m_chartContext->icons = m_chartIcons.Pointers();
    DisplayStats();
    return true;
}

void tMonitorApp::ApplySettings() {
    TimerOf(tTimerId::Light).SetInterval(kApplyLightInterval);
    TimerOf(tTimerId::Light).SetEnabled(m_settings.SaveLight);
    TimerOf(tTimerId::Banner).SetInterval(kApplyBannerInterval);
    TimerOf(tTimerId::Banner).SetEnabled(m_settings.SaveBanner);
    m_cycle->OnOptionsApplied();
    TimerOf(tTimerId::Check).SetInterval(kApplyCheckInterval);
    TimerOf(tTimerId::Update).SetInterval(kApplyUpdateInterval);
    TimerOf(tTimerId::Update).SetEnabled(m_settings.CheckForUpdate);

    if (!MarkedForUpload(m_settings)) {
        m_events.WriteEvent("No display marked for upload/mailing");
        ShowStatus(m_messages["NoDisplayMarked"]);
    }
    m_view.SetTrayIcon(CurrentTrayIcon());
    m_view.SetTrayNumber(TrayNumber());
    m_view.SetChartHints(m_settings.DisplayHint);
    m_view.SetFloatingStyle(m_settings.LightAlpha, m_settings.ClickThrough, m_settings.OnTopLBT);
    try {
        Publisher().Reconfigure(m_settings);
        // A server just started hands out the last sample at once rather
        // than only after the next pass.
        if (m_rs.sample.time != 0)
            Publisher().SampleTaken(m_rs, m_settings, ActiveAlarms(), m_readiness->Ready());
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("io1 ") + e.what());
    }
}

void tMonitorApp::OptionsChanged() {
    if (m_stage.Stage() == tStage::Starting) {
        // The settings were read before the change: it is read again once
        // the start is through.
        m_optionsChangedWhileStarting = true;
        return;
    }
    if (!m_stage.Running()) return;
    m_optionsChangedWhileStarting = false;
    m_events.WriteEvent("Options change detected");
    const tIniFile client = tIniFile::Load(fs::path(m_options.settingsDirectory) / kClientIni);
    const std::string languageFile =
        client.ReadString("Misc", "LangFile", std::string(kEnglishLanguageFile));
    if (languageFile != m_languageFile) {
        m_languageFile = languageFile;
        const fs::path file = fs::path(m_options.programDirectory) / languageFile;
        m_messages.Load(file);
        if (ICaptionTarget* target = m_view.CaptionTarget()) {
            ApplyMonitorCaptions(file, m_messages, *target);
        }
    }
    LoadAllSettings();
    ApplySettings();
    if (m_sources.hwmon) m_sources.hwmon->SettingsReloaded();
    ReadValues(*m_readingContext, m_sources, false);
    // A countdown ends at once when the emergency power-off was turned off.
    m_emergency->AfterPass(ActiveAlarms());
    DisplayStats();
}

void tMonitorApp::StartSpeedFan(bool atStartUp) {
    if (!m_settings.AutostartSpeedFan || SpeedFanPresent()) return;
    if (TryStartSpeedFan(m_settings, m_registry, m_options.programDirectory, m_launcher,
                         m_events)) {
        return;
    }
    if (!atStartUp) return;
    // SpeedFan's installer is a program of another system: it is never
    // offered here, whoever the monitor runs as.
    m_events.WriteEvent("SpeedFan is not installed");
    if (m_settings.RunningAsService) m_events.WriteEvent("Cannot install SpeedFan from a service");
}

// ---------------------------------------------------------------- messages

int64_t tMonitorApp::HandleWindowMessage(const tWindowMessage& message) {
    switch (message.msg) {
        case WM_SHOWINSTANCE:
            // While starting, the start shows the window itself.
            if (m_stage.Running()) ShowMain(true);
            return 0;
        case WM_OPTIONSCHANGED:
            OptionsChanged();
            return 0;
        case WM_QUERYENDSESSION:
            QueryEndSession();
            return 1;
        case WM_CLOSE:
            CloseMainForm(false);
            return 0;
        default:
            return 0;
    }
}

void tMonitorApp::TimeChanged() {
    if (!m_stage.Running()) return;
    m_cycle->OnTimeChange();
}

void tMonitorApp::PowerBroadcast(uint32_t code) {
    if (!m_stage.Running()) return;
    m_cycle->OnPowerBroadcast(code);
    const bool resumed = code == kPowerResumeCritical || code == kPowerResumeSuspend ||
                         code == kPowerResumeStandby || code == kPowerResumeAutomatic;
    if (resumed && m_emergency) m_emergency->Resumed();
}

// ---------------------------------------------------------------- timers

void tMonitorApp::OnReadTempTimer() {
    tTrayTipTexts tipTexts{m_messages["Uptime"],
                           m_messages["UploadActive"],
                           m_messages["UploadInactive"],
                           {},
                           [this](double hundredths) {
                               return FormatTemperature(
                                   hundredths,
                                   tValueFormatContext{m_settings, m_messages, m_locale});
                           }};
    m_cycle->OnReadTempTimer(tipTexts);
    m_view.SetTrayNumber(TrayNumber());
    // An alarm in force leads the tray tip, and each change the tick's
    // passes brought shows in the status bar.
    const std::vector<tAlarm> changes = std::exchange(m_alarmChanges, {});
    const std::vector<tAlarm> active = ActiveAlarms();
    if (!active.empty() || !changes.empty()) {
        tipTexts.alarms = AlarmTipLines(active);
        m_view.SetTrayTip(TrayTipText(m_rs, m_settings, tipTexts));
    }
    // The status bar holds the worst alarm in force, with its reading of this
    // pass, until the last one clears; that change shows then.
    if (const tAlarm* worst = WorstAlarm(active)) {
        ShowStatus(AlarmStatusLine(*worst, m_messages), true);
    } else if (!changes.empty()) {
        ShowStatus(AlarmStatusLine(changes.back(), m_messages), true);
    }
    if (!changes.empty()) {
        // The icon shows the alarm while any is in force, and the upload's
        // state again once the last one cleared.
        m_view.SetTrayIcon(CurrentTrayIcon());
    }
    // What only the start needed (settings, language files, the first
    // readers' set-up) leaves the working set once the first pass is done.
    if (!m_trimmedAfterStart) {
        m_trimmedAfterStart = true;
        if (m_settings.KeepMemoryLow) TrimMemory();
    }
}

void tMonitorApp::OnLogTimer() {
    m_cycle->OnLogTimer();
}

void tMonitorApp::OnAutoConnectTimer() {
    StartSpeedFan(false);
    TimerOf(tTimerId::AutoConnect).SetInterval(kAutoConnectDesign);
    Publisher().OnAutoConnectTick(m_settings, m_messages);
}

void tMonitorApp::OnUpdateTimer() {
    TimerOf(tTimerId::Update).SetInterval(kUpdateInterval);
    Publisher().CheckForUpdate(false, m_settings, m_messages,
                               SpeedFanDirectory(m_registry, m_options.programDirectory));
}

void tMonitorApp::SayWhatTheDesktopLacks() {
    if (!m_view.IsDesktop()) return;
    std::string text;
    if (!m_view.TrayShown()) text = m_messages["NoTray"];
    if (!m_view.ReportsWindowPositions())
        text += (text.empty() ? "" : " ") + m_messages["CompositorPlaces"];
    if (text.empty()) return;
    m_events.WriteEvent(text);
    PrintLine(stderr, "calorix: " + text);
    ShowStatus(text);
}

void tMonitorApp::SayToUser(const std::string& text) {
    if (!m_view.IsDesktop()) PrintLine(stderr, "calorix: " + text);
}

void tMonitorApp::OnLightTimer() {
    tMonitorTimer& timer = TimerOf(tTimerId::Light);
    timer.SetEnabled(false);
    timer.SetInterval(kLightInterval);
    RefreshZoneRules();
    m_lastLightPath = SaveLightImage(m_settings.Light, SaveContext());
    if (m_lastLightPath.empty()) SayToUser("the light picture could not be saved");
    Publisher().PictureSaved(false, m_lastLightPath);
    timer.SetEnabled(true);
    if (m_settings.KeepMemoryLow) TrimMemory();
}

void tMonitorApp::OnBannerTimer() {
    tMonitorTimer& timer = TimerOf(tTimerId::Banner);
    timer.SetEnabled(false);
    timer.SetInterval(kBannerInterval);
    RefreshZoneRules();
    m_lastBannerPath = SaveBannerImage(m_settings.Banner, SaveContext());
    if (m_lastBannerPath.empty()) SayToUser("the banner picture could not be saved");
    Publisher().PictureSaved(true, m_lastBannerPath);
    timer.SetEnabled(true);
    if (m_settings.KeepMemoryLow) TrimMemory();
}

// ---------------------------------------------------------------- drawing

void tMonitorApp::RefreshZoneRules() {
    m_zoneRules = m_clock.ZoneRules();
}

std::shared_ptr<tFontLibrary> tMonitorApp::Fonts() {
    if (!m_fonts) {
        m_fonts = std::make_shared<tFontLibrary>();
        m_picture->fonts = m_fonts;
    }
    return m_fonts;
}

tSaveContext tMonitorApp::SaveContext() {
    Fonts();
    return tSaveContext{*m_picture, [this](const std::string& text) { ShowStatus(text); }};
}

void tMonitorApp::DisplayStats() {
    if (m_stage.Closed()) return;
    RefreshZoneRules();
    // Nothing is drawn for a window that is not on a screen: a headless
    // monitor draws only when a picture is saved or asked for.
    tDisplayTargets targets;
    targets.mainVisible = m_view.MainWindowVisible();
    targets.showLight = m_view.IsDesktop() && m_floatingShown[FloatingIndex(tFloating::Light)];
    targets.showBanner = m_view.IsDesktop() && m_floatingShown[FloatingIndex(tFloating::Banner)];
    targets.drawMain = [this] { DrawChart(); };
    targets.drawLight = [this] {
        if (m_lightImage.Width() == 0) m_lightImage = tCanvas(0, 0, Fonts());
        m_lightImage.SetScale(m_view.FloatingPixelRatio(tFloating::Light));
        // The windows show what could be drawn; the fonts are retried each time.
        DrawWithFonts(m_lightImage.Fonts(), [this] { DrawLight(m_lightImage, *m_picture); });
        m_view.ShowFloating(tFloating::Light, m_lightImage);
        PlaceFloating(tFloating::Light);
    };
    targets.drawBanner = [this] {
        if (m_bannerImage.Width() == 0) m_bannerImage = tCanvas(0, 0, Fonts());
        m_bannerImage.SetScale(m_view.FloatingPixelRatio(tFloating::Banner));
        DrawWithFonts(m_bannerImage.Fonts(), [this] { DrawBanner(m_bannerImage, *m_picture); });
        m_view.ShowFloating(tFloating::Banner, m_bannerImage);
        PlaceFloating(tFloating::Banner);
    };
    ::cx::DisplayStats(targets, m_events);
}

void tMonitorApp::DrawChart() {
    if (m_chart.Width() == 0) m_chart = tCanvas(0, 0, Fonts());
    m_chart.SetScale(m_view.ChartPixelRatio());
    const tChartSelection selection = SelectChart(m_statsView, m_clock.LocalNow(), m_rs.sample.time,
                                                  m_settings.SpanStats, m_zoneRules);
    DrawWithFonts(m_chart.Fonts(), [&] {
        DrawStats(m_chart, LogOf(m_histories, selection.log), selection.endTime,
                  selection.spanHours, *m_chartContext, &m_hover);
    });
    m_view.ShowChart(m_chart);
    UpdateTitle();
}

void tMonitorApp::UpdateTitle() {
    m_view.SetMainTitle(StatsWindowTitle(m_statsView, m_settings.AutoConnect, m_messages));
}

void tMonitorApp::ShowMain(bool bringToFront) {
    if (!m_view.IsDesktop()) return;
    m_view.ShowMainWindow(bringToFront);
    DisplayStats();
    // The first show places the window, now that it has the chart's size.
    if (!m_mainPlaced) {
        const tScreenRect frame = m_view.MainWindowFrame();
        const tWindowPos pos =
            PlaceWindow(m_mainPosition.left, m_mainPosition.top, frame.right - frame.left,
                        frame.bottom - frame.top, m_view.WorkArea(), m_view.Desktop());
        m_view.MoveMainWindow(pos.left, pos.top);
        m_mainPlaced = true;
    }
}

void tMonitorApp::HideToTray() {
    m_view.HideMainWindow();
    if (m_view.IsDesktop()) SaveWindowSettings();
    try {
        m_view.ReleaseChart();
        m_chart = tCanvas();
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("ha ") + e.what());
    }
    if (m_settings.KeepMemoryLow) TrimMemory();
}

void tMonitorApp::PlaceFloating(tFloating window) {
    const size_t index = FloatingIndex(window);
    if (m_floatingPlaced[index]) return;
    const std::optional<tScreenRect> frame = m_view.FloatingFrame(window);
    if (!frame) return;
    const tWindowPos pos = FloatingWindowShown(
        window, fs::path(m_options.settingsDirectory) / kClientIni, frame->right - frame->left,
        frame->bottom - frame->top, m_view.WorkArea(), m_view.Desktop());
    m_view.MoveFloating(window, pos.left, pos.top);
    m_floatingPos[index] = pos;
    m_floatingPlaced[index] = true;
}

void tMonitorApp::HideFloating(tFloating window) {
    const size_t index = FloatingIndex(window);
    m_events.WriteEvent(std::string("Hiding ") + NameOf(window) + " display");
    m_floatingShown[index] = false;
    if (m_floatingPlaced[index]) {
        const tWindowPos pos = m_floatingPos[index].value_or(tWindowPos{});
        FloatingWindowHidden(window, fs::path(m_options.settingsDirectory) / kClientIni, pos.left,
                             pos.top);
        m_floatingPlaced[index] = false;
    }
    m_view.CloseFloating(window);
    (window == tFloating::Light ? m_lightImage : m_bannerImage) = tCanvas();
}

void tMonitorApp::TrimMemory() {
    // Freed heap goes back to the kernel and the code pages out of the
    // process; what the next pass needs comes back from the page cache.
    TrimWorkingSet();
}

void tMonitorApp::ShowStatus(const std::string& message, bool alarm) {
    // While an alarm is in force no other message pushes its line out.
    if (!alarm && !ActiveAlarms().empty()) return;
    m_view.SetStatusText("[" +
                         FormatDateTime(m_locale.longTimeFormat, m_clock.LocalNow(), m_locale) +
                         "] " + message);
}

std::string tMonitorApp::TrayNumber() const {
    if (!m_settings.TrayTemperature) return {};
    const std::vector<size_t> hottest = HottestSlots(m_rs, 1);
    if (hottest.empty()) return {};
    // Whole degrees in the unit the user reads: the icon has room for three
    // digits at most.
    const double degrees = ConvertTemperature(m_rs.sample.T[hottest.front()],
                                              tValueFormatContext{m_settings, m_messages, m_locale});
    return std::to_string(std::lround(std::clamp(degrees, -99.0, 999.0)));
}

tTrayIcon tMonitorApp::CurrentTrayIcon() const {
    if (!ActiveAlarms().empty()) return tTrayIcon::Alarm;
    if (Publisher().Uploading()) return tTrayIcon::Active;
    return m_settings.AutoConnect ? tTrayIcon::Default : tTrayIcon::Inactive;
}

void tMonitorApp::UploadRunning(bool) {
    m_view.SetTrayIcon(CurrentTrayIcon());
}

void tMonitorApp::UploadProgress(uint64_t current, uint64_t total) {
    m_view.SetStatusProgress(current, total,
                             total > 0
                                 ? LoadedText(current, total, m_messages, m_locale.decimalSeparator)
                                 : std::string());
}

bool tMonitorApp::AskPublishQuestion(const std::string& text, const std::string& caption) {
    return Ask(text, caption, false);
}

void tMonitorApp::OpenAddress(const std::string& address) {
    OpenURL(address, m_registry, m_launcher);
}

void tMonitorApp::StoreUpdateCheck(int32_t updateCheck) {
    m_settings.UpdateCheck = updateCheck;
    SaveUpdateKeys();
}

void tMonitorApp::StopAutomaticChecks() {
    TimerOf(tTimerId::Update).SetEnabled(false);
    m_settings.CheckForUpdate = false;
    SaveUpdateKeys();
}

void tMonitorApp::StoreFtpCertFingerprint(const std::string& fingerprint) {
    m_settings.CertFingerprint = fingerprint;
    const fs::path serverIni = fs::path(m_options.settingsDirectory) / kServerIni;
    bool readError = false;
    tIniFile ini = tIniFile::Load(serverIni, &readError);
    // A file that could not be read is not written over with one key.
    if (readError) return;
    ini.WriteString("FTP", "CertFingerprint", fingerprint);
    ini.Save(serverIni);
}

void tMonitorApp::SaveUpdateKeys() {
    const fs::path clientIni = fs::path(m_options.settingsDirectory) / kClientIni;
    bool readError = false;
    tIniFile ini = tIniFile::Load(clientIni, &readError);
    // A file that could not be read is not written over with two keys.
    if (readError) return;
    ini.WriteBool("Misc", "CheckForUpdate", m_settings.CheckForUpdate);
    ini.WriteInteger("Misc", "UpdateCheck", m_settings.UpdateCheck);
    ini.Save(clientIni);
}

std::optional<std::string> tMonitorApp::ChartPng(tStatsItem view, int width) {
    if (!m_chartContext) return std::nullopt;
    tStatsView chosen;
    ChooseView(chosen, view);
    const tChartSelection selection = SelectChart(chosen, m_clock.LocalNow(), m_rs.sample.time,
                                                  m_settings.SpanStats, m_zoneRules);
    // The width is this drawing's own; the window's chart keeps the settings'.
    const int16_t settingsWidth = m_settings.StatsWidth;
    if (width > 0) m_settings.StatsWidth = static_cast<int16_t>(width);
    tCanvas chart(0, 0, Fonts());
    bool withFonts = false;
    try {
        withFonts = DrawWithFonts(chart.Fonts(), [&] {
            DrawStats(chart, LogOf(m_histories, selection.log), selection.endTime,
                      selection.spanHours, *m_chartContext, nullptr);
        });
    } catch (...) {
        m_settings.StatsWidth = settingsWidth;
        throw;
    }
    m_settings.StatsWidth = settingsWidth;
    // A chart without its text is no answer; the next drawing loads the fonts again.
    if (!withFonts) {
        m_events.WriteEvent("hscg4 The chart was drawn without its fonts and is not served");
        return std::nullopt;
    }
    return EncodePng(chart);
}

void tMonitorApp::Tell(const std::string& text, const std::string& caption, tMessageIcon icon) {
    if (!m_view.IsDesktop()) m_events.WriteEvent("Message \"" + caption + "\": " + text);
    m_view.ShowMessage(text, caption, icon);
}

bool tMonitorApp::Ask(const std::string& text, const std::string& caption, bool safeAnswer) {
    const bool answer = m_view.AskYesNo(text, caption, safeAnswer);
    if (!m_view.IsDesktop()) {
        m_events.WriteEvent("Question \"" + caption + "\": " + text + " Answered " +
                            (answer ? "Yes" : "No") + " (no screen)");
    }
    return answer;
}

bool tMonitorApp::StartProgram(const char* program, const std::string& parameter) {
    std::vector<std::string> command{m_options.programDirectory + program};
    for (std::string& word : SplitCommandLine(parameter)) command.push_back(std::move(word));
    const bool started = m_launcher.Start(command, m_options.programDirectory);
    if (!started) m_events.WriteEvent("Cannot start " + command.front());
    return started;
}

}  // namespace cx

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "AppFixture.h"
#include "monitor/core/StatsView.h"
#include "platform/MessageBus.h"
#include "publish/ftp/Peers.h"
#include "readings/ValueBlock.h"
#include "settings/IniFile.h"

namespace cx {
namespace {

using test::InOrder;
using test::ProcessEventsUntil;
using test::tRecordingView;

class MonitorApp : public ::testing::Test {
protected:
    void SetUp() override { test::TestApplication(); }

    tMonitorServices Services(bool watchSystemEvents = false) {
        tMonitorServices services;
        services.power = &power;
        services.launcher = &launcher;
        services.watchSystemEvents = watchSystemEvents;
        return services;
    }
    void WriteClient(const std::string& text) { places.settings.Write("CXClient.ini", text); }
    void WriteDisplay(const std::string& text) { places.settings.Write("CXDisplay.ini", text); }
    tIniFile Client() const { return tIniFile::Load(places.settings / "CXClient.ini"); }
    tFakeClock clock;
    // T1 as another program publishes it in the monitor's value block, which
    // overrides every other source.
    // One reading pass 20 s on the test's clock, with T1 published first.
    void PassWithT1(tMonitorApp& app, double celsius) {
        PublishT1(celsius);
        clock.Advance(20);
        app.OnReadTempTimer();
    }
    // The services with the test's clock, set to now.
    tMonitorServices ServicesOnTheTestsClock() {
        clock.local = NowUTC(SystemClock());
        tMonitorServices services = Services();
        services.clock = &clock;
        return services;
    }
    static void PublishT1(double celsius) {
        const int fd = shm_open(SharedBlockObjectName(kValueBlock.name).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &celsius, sizeof celsius, kValueBlockTempOffset),
                  ssize_t(sizeof celsius));
        close(fd);
    }

    test::tMonitorPlaces places;
    tRecordingPowerBackend power;
    tRecordingLauncher launcher;
};

struct tTimerState {
    tTimerId id;
    uint32_t interval;
    bool enabled;
};

void ExpectTimers(const tMonitorApp& app, std::initializer_list<tTimerState> states) {
    for (const tTimerState& s : states) {
        const tMonitorTimer& timer = app.Timer(s.id);
        EXPECT_EQ(timer.Interval(), s.interval) << timer.Name();
        EXPECT_EQ(timer.Enabled(), s.enabled) << timer.Name();
    }
}

TEST_F(MonitorApp, StartAndCloseWriteTheirStepsInOrderAndDrawNothingHeadless) {
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);

    // The start's intervals: the first reading two seconds after start, the
    // first pictures after 45 and 50 seconds (the banner is not saved by
    // default), the update check after 10 seconds.
    ExpectTimers(app, {{tTimerId::ReadTemp, 2000, true},
                       {tTimerId::Log, 1800000, true},
                       {tTimerId::Check, 93000, true},
                       {tTimerId::AutoConnect, 40000, true},
                       {tTimerId::Update, 10000, true},
                       {tTimerId::Light, 45000, true},
                       {tTimerId::Banner, 50000, false}});
    // tmrCheck has no work and so never wakes the process.
    EXPECT_FALSE(app.Timer(tTimerId::Check).Running());
    EXPECT_TRUE(app.Timer(tTimerId::ReadTemp).Running());

    app.OnReadTempTimer();
    app.OnAutoConnectTimer();
    app.OnAutoConnectTimer();
    // Where SpeedFan is not installed the start says so once; the minute's
    // check neither tries nor logs anything.
    const std::vector<std::string> speedFanLines = places.EventLines();
    EXPECT_EQ(std::count(speedFanLines.begin(), speedFanLines.end(), "SpeedFan is not installed"),
              1);
    EXPECT_EQ(std::count_if(speedFanLines.begin(), speedFanLines.end(),
                            [](const std::string& l) { return l.starts_with("Attempting"); }),
              0);
    app.OnUpdateTimer();
    app.OnLightTimer();
    ExpectTimers(app, {{tTimerId::ReadTemp, 20000, true},
                       {tTimerId::AutoConnect, 60000, true},
                       {tTimerId::Update, 300000, true},
                       {tTimerId::Light, 600000, true}});
    // The light was saved into the settings folder; no chart was drawn for
    // a window nobody sees.
    EXPECT_EQ(app.LastSavedPicture(tFloating::Light), places.settings.Dir() + "cxlight.png");
    EXPECT_TRUE(std::filesystem::exists(places.settings / "cxlight.png"));
    EXPECT_EQ(view.chartsShown, 0);
    EXPECT_TRUE(view.Called("SetTrayTip"));

    EXPECT_EQ(app.HandleWindowMessage({WM_CLOSE, 0, 0}), 0);
    EXPECT_TRUE(app.Closed());
    ExpectTimers(app, {{tTimerId::ReadTemp, 20000, false},
                       {tTimerId::Log, 1800000, false},
                       {tTimerId::Check, 93000, false},
                       {tTimerId::AutoConnect, 60000, false},
                       {tTimerId::Light, 600000, false},
                       {tTimerId::Banner, 50000, false}});
    // Headless, the exit warning was logged and took its safe answer.
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0], app.Messages()["ExitWarning"]);

    const std::vector<std::string> lines = places.EventLines();
    EXPECT_TRUE(InOrder(
        lines,
        {"Installed in \"" + places.program.Dir() + "\"",
         "Settings are in: \"" + places.settings.Dir() + "\"", "Started as \"", "Initializing log",
         "Inserting break value", "SpeedFan is not installed", "Attempt to close Calorix detected",
         "Question \"", "Writing log", "Saving main registry settings", "Closing display forms",
         "Checking upload/mailing thread", "Checking autoupdate thread", "Unmapping shared mem",
         "Closing handle", "Destroying tray icon", "Exiting"}));
    EXPECT_EQ(lines.back(), "Exiting");
    EXPECT_TRUE(
        InOrder(view.calls, {"CreateWindows", "ShowSplash", "AddTrayIcon 0 Calorix",
                             "HideMainWindow", "ShowSplash", "RemoveTrayIcon", "DestroyWindows"}));
    // The logs and the window settings are on disk.
    for (const char* file :
         {"Calorix8h.log6", "Calorix8h.log7", "Calorix7d.log6", "Calorix1a.log7"}) {
        EXPECT_TRUE(std::filesystem::exists(places.settings / file)) << file;
    }
    EXPECT_TRUE(Client().ValueExists("Misc", "upRecTime"));
    // A setting nobody changed is not added to the file that was there.
    EXPECT_FALSE(Client().ValueExists("Misc", "AutostartSpeedFan"));
}

TEST_F(MonitorApp, TrayIconShowsAnAlarmWhileOneIsInForce) {
    // T1 comes from the published value block, which overrides every other
    // source; its critical limit is 85 °C, judged on every reading.
    WriteClient(
        "[Misc]\r\nAutoConnect=0\r\n[Temperatures]\r\ncritT1=85\r\n"
        "[Alarms]\r\nReadings=1\r\nNotify=0\r\n");
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, ServicesOnTheTestsClock());
    ASSERT_EQ(app.Start(), std::nullopt);
    const auto tick = [&](double t1) {
        view.calls.clear();
        PassWithT1(app, t1);
    };
    const auto icons = [&] {
        std::vector<std::string> set;
        for (const std::string& call : view.calls)
            if (call.starts_with("SetTrayIcon")) set.push_back(call);
        return set;
    };
    EXPECT_TRUE(view.Called("AddTrayIcon 1 Calorix"));  // upload off
    tick(60);
    EXPECT_TRUE(icons().empty());
    tick(95);
    EXPECT_EQ(icons(), std::vector<std::string>{"SetTrayIcon 3"});
    tick(96);  // still in force: nothing changes
    EXPECT_TRUE(icons().empty());
    tick(50);  // cleared: the upload's state again
    EXPECT_EQ(icons(), std::vector<std::string>{"SetTrayIcon 1"});
    app.QueryEndSession();
}

TEST_F(MonitorApp, TheTrayIconShowsTheHottestTemperatureOnlyWhenAsked) {
    // Whole degrees in the unit the user reads, rounded; nothing while the
    // option is off.
    struct tCase {
        const char* settings;
        double t1;
        const char* number;
    };
    for (const tCase& c : {tCase{"TrayTemperature=1\r\n", 61.5, "62"},
                           tCase{"TrayTemperature=1\r\n[Temperatures]\r\nCelsius=0\r\n", 100, "212"},
                           tCase{"TrayTemperature=0\r\n", 61.5, ""}}) {
        WriteClient("[Misc]\r\nAutoConnect=0\r\n");
        WriteDisplay(std::string("[Misc]\r\n") + c.settings);
        tRecordingView view(false);
        tMonitorApp app(places.Options(), view, ServicesOnTheTestsClock());
        ASSERT_EQ(app.Start(), std::nullopt);
        PassWithT1(app, c.t1);
        EXPECT_EQ(view.trayNumber, c.number) << c.settings;
        app.QueryEndSession();
    }
}

TEST_F(MonitorApp, TheStatusBarHoldsTheAlarmInForceInTheInterfacesLanguage) {
    // In German, T1 past its critical limit: each pass shows the alarm with
    // its reading, no other message pushes it out, and once it clears the
    // change shows and other messages may follow.
    WriteClient(
        "[Misc]\r\nAutoConnect=0\r\nLangFile=Deutsch.lng\r\n[Temperatures]\r\ncritT1=85\r\n"
        "nameT1=CPU\r\n[Alarms]\r\nReadings=1\r\nNotify=0\r\n[Light]\r\nUploadLight=0\r\n");
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, ServicesOnTheTestsClock());
    ASSERT_EQ(app.Start(), std::nullopt);
    const auto tick = [&](double t1) { PassWithT1(app, t1); };
    const auto last = [&] { return view.status.empty() ? std::string() : view.status.back(); };
    tick(60);
    tick(95);
    EXPECT_TRUE(last().ends_with("] CPU: Kritisch 95 °C (Grenze 85 °C)")) << last();
    // Switching uploads on with nothing marked for upload has a message of
    // its own, which waits while the alarm holds.
    const size_t shown = view.status.size();
    view.commands->ToggleAutoUpload();
    ASSERT_TRUE(InOrder(places.EventLines(), {"No display marked for upload"}));
    EXPECT_EQ(view.status.size(), shown);
    tick(97);
    EXPECT_TRUE(last().ends_with("] CPU: Kritisch 97 °C (Grenze 85 °C)")) << last();
    tick(50);
    EXPECT_TRUE(last().ends_with("] CPU: Wieder normal 50 °C (Grenze 85 °C)")) << last();
    app.QueryEndSession();
}

TEST_F(MonitorApp, HideOnCloseOnlyHidesButExitClosesAfterTheWarning) {
    WriteClient("[Misc]\r\nLangFile=Klingon.lng\r\nShowWarning=1\r\n");
    WriteDisplay("[Misc]\r\nHideOnClose=1\r\n");
    {
        tRecordingView view(true);
        tMonitorApp app(places.Options(), view, Services());
        ASSERT_EQ(app.Start(), std::nullopt);
        // The missing language file was repaired to English with one message.
        EXPECT_EQ(view.messages,
                  std::vector<std::string>{
                      "Language file Klingon.lng not found! Resetting to default (English)..."});
        EXPECT_EQ(app.LanguageFile(), "English.lng");
        // Not started in the tray: shown, placed centred in the work area.
        EXPECT_TRUE(view.visible);
        EXPECT_TRUE(view.Called("MoveMainWindow 680 370"));

        EXPECT_FALSE(view.commands->MainWindowCloseRequested());
        EXPECT_FALSE(view.visible);
        EXPECT_TRUE(view.questions.empty());
        EXPECT_FALSE(app.Closed());

        // mnuExit asks; No keeps the monitor running.
        view.answers = {false};
        view.commands->ExitChosen();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !view.questions.empty(); }));
        EXPECT_EQ(view.questions[0], app.Messages()["ExitWarning"]);
        EXPECT_FALSE(app.Closed());
        EXPECT_TRUE(app.Timer(tTimerId::Check).Enabled());
        EXPECT_TRUE(InOrder(places.EventLines(),
                            {"Attempt to close Calorix detected", "Calorix may not close"}));

        view.answers = {true};
        view.commands->ExitChosen();
        ASSERT_TRUE(ProcessEventsUntil([&] { return app.Closed(); }));
        EXPECT_EQ(view.questions.size(), 2u);
        // Window settings: the position of the window that was on the screen.
        EXPECT_EQ(Client().ReadInteger("Misc", "Left", -1), 680);
        EXPECT_EQ(Client().ReadInteger("Misc", "Top", -1), 370);
        EXPECT_EQ(Client().ReadString("Misc", "LangFile", ""), "English.lng");
    }

    // The next start (the first process has ended) finds English and says nothing.
    tRecordingView again(true);
    tMonitorApp second(places.Options(), again, Services());
    ASSERT_EQ(second.Start(), std::nullopt);
    EXPECT_TRUE(again.messages.empty());
    // The saved position is used again.
    EXPECT_TRUE(again.Called("MoveMainWindow 680 370"));
    second.QueryEndSession();
}

TEST_F(MonitorApp, SessionEndAndEndSignalsCloseWithoutAQuestion) {
    WriteClient("[Misc]\r\nShowWarning=1\r\n");
    {
        tRecordingView view(true);
        tMonitorApp app(places.Options(), view, Services());
        ASSERT_EQ(app.Start(), std::nullopt);
        view.commands->SessionEnding();
        EXPECT_TRUE(app.Closed());
        EXPECT_TRUE(view.questions.empty());
        const std::vector<std::string> lines = places.EventLines();
        EXPECT_TRUE(InOrder(lines, {"Shutdown/logoff detected", "Writing log", "Exiting"}));
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Attempt to close Calorix detected") ==
                    lines.end());
    }
    {
        tRecordingView view(false);
        tMonitorApp app(places.Options(), view, Services(true));
        ASSERT_EQ(app.Start(), std::nullopt);
        // A second signal arrives while the shutdown runs: it is ignored.
        int splashes = 0;
        view.onSplash = [&] {
            if (++splashes == 2) ::raise(SIGTERM);
        };
        ::raise(SIGTERM);
        ASSERT_TRUE(ProcessEventsUntil([&] { return app.Closed(); }));
        // Let the second signal be read as well.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(view.questions.empty());
        const std::vector<std::string> lines = places.EventLines();
        EXPECT_TRUE(InOrder(lines, {"Shutdown/logoff detected", "Writing log", "Exiting"}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exiting"), 1);
        // The previous run's logs were kept as backups.
        EXPECT_TRUE(std::filesystem::exists(places.settings / "Calorix8h.log6.backup"));
    }
}

TEST_F(MonitorApp, SecondStartShowsTheFirstAndEnds) {
    WriteClient("[Misc]\r\nMini=1\r\n");
    tRecordingView first(true);
    tMonitorApp app(places.Options(), first, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    // Started in the tray.
    EXPECT_FALSE(first.visible);

    tRecordingView secondView(true);
    tMonitorApp second(places.Options(), secondView, Services());
    EXPECT_EQ(second.Start(), 0);
    EXPECT_TRUE(secondView.calls.empty());  // no windows, no tray icon

    ASSERT_TRUE(ProcessEventsUntil([&] { return first.visible; }));
    EXPECT_TRUE(first.Called("ShowMainWindow 1"));
    app.QueryEndSession();
}

// Two runtime folders once meant two monitors on one settings folder. The
// second start from another session is refused, and the first one, found
// through the settings folder's lock, comes to the front.
TEST_F(MonitorApp, TwoMonitorsRunOnOneSettingsFolder) {
    WriteClient("[Misc]\r\nMini=1\r\n");
    tRecordingView first(true);
    tMonitorApp app(places.Options(), first, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(places.settings / kSettingsFolderLockFile));

    test::tTempDir otherSession;
    tStartOptions other = places.Options();
    other.runtimeFolder = otherSession.Dir() + "calorix";
    std::filesystem::create_directory(other.runtimeFolder);
    tRecordingView secondView(true);
    tMonitorApp second(other, secondView, Services());
    EXPECT_EQ(second.Start(), 0);
    EXPECT_TRUE(secondView.calls.empty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return first.visible; }));
    app.QueryEndSession();
}

// A settings folder where nothing can be saved was used without a word. It
// is said at start; headless the monitor ends with an error, on a desktop it
// shows the message and runs on.
TEST_F(MonitorApp, UnwritableSettingsFolderLosesEverythingSilently) {
    // A folder under a plain file: it can neither be made nor written.
    places.settings.Write("file", "");
    tStartOptions options = places.Options();
    options.settingsDirectory = places.settings.Dir() + "file/settings/";
    tRecordingView headless(false);
    EXPECT_EQ(tMonitorApp(options, headless, Services()).Start(), 1);

    tRecordingView desktop(true);
    tMonitorApp app(options, desktop, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    ASSERT_FALSE(desktop.messages.empty());
    EXPECT_EQ(desktop.messages.front(),
              "The settings folder " + options.settingsDirectory +
                  " cannot be written (Not a directory). Calorix shows its readings, "
                  "but no settings, histories or pictures are saved.");
    app.QueryEndSession();
}

TEST_F(MonitorApp, OptionsChangeReloadsLanguageAndSettings) {
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    app.OnReadTempTimer();
    ASSERT_EQ(app.Timer(tTimerId::ReadTemp).Interval(), 20000u);

    tIniFile ini = Client();
    ini.WriteInteger("Misc", "ReadTemp", 5000);
    ini.WriteString("Misc", "LangFile", "Deutsch.lng");
    ini.WriteBool("Banner", "SaveBanner", true);
    ini.Save(places.settings / "CXClient.ini");
    EXPECT_EQ(app.HandleWindowMessage({WM_OPTIONSCHANGED, 0, 0}), 0);

    EXPECT_EQ(app.LanguageFile(), "Deutsch.lng");
    const tIniFile german = tIniFile::Load(places.program / "Deutsch.lng");
    EXPECT_EQ(app.Messages()["Exit"], german.ReadString("Messages", "Exit", "?"));
    // The next reading comes after 2 s, every following one after 5 s.
    ExpectTimers(app, {{tTimerId::ReadTemp, 2000, true}, {tTimerId::Banner, 50000, true}});
    app.OnReadTempTimer();
    EXPECT_EQ(app.Timer(tTimerId::ReadTemp).Interval(), 5000u);
    EXPECT_TRUE(InOrder(places.EventLines(), {"Options change detected"}));
    app.QueryEndSession();
}

TEST_F(MonitorApp, StartsTheOtherProgramsAndClosesThemAtExit) {
    tStartOptions options = places.Options();
    tRecordingView view(true);
    tMonitorApp app(options, view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);

    view.commands->OpenOptions(4);
    view.commands->OpenSystemInfo();
    // A double click left of the plot opens the colours page.
    view.commands->DoubleClicked(3, 50);
    const std::string dir = places.program.Dir();
    ASSERT_EQ(launcher.started.size(), 3u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{dir + "cxoptions", "4", "D", "-"}));
    EXPECT_EQ(launcher.started[1], (std::vector<std::string>{dir + "cxsysinfo", "1"}));
    EXPECT_EQ(launcher.started[2], (std::vector<std::string>{dir + "cxoptions", "3", "D", "-"}));
    EXPECT_EQ(launcher.workingDirs[0], dir);
    EXPECT_TRUE(InOrder(
        places.EventLines(),
        {"Saving main registry settings", "Starting options dialog", "Starting sysinfo dialog"}));

    // The options editor's window is open: the shutdown closes it.
    std::vector<uint32_t> received;
    tWindowListener options1(
        kOptionsWindowClass,
        [&](const tWindowMessage& message) {
            received.push_back(message.msg);
            return 0;
        },
        options.runtimeFolder);
    std::thread editor([&] { options1.WaitAndProcess(std::chrono::seconds(60)); });
    app.QueryEndSession();
    editor.join();
    EXPECT_EQ(received, std::vector<uint32_t>{WM_CLOSE});
}

TEST_F(MonitorApp, SpeedFanIsStartedFromItsFolder) {
    const std::filesystem::path speedFan = places.runtime / "SF";
    places.runtime.Write("SF/speedfan.exe", "");
    places.runtime.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SpeedFan]\r\n@=" +
                                             speedFan.string() + "\r\n");
    WriteClient("[Misc]\r\nSpeedFanParams=-quiet\r\n");
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0],
              (std::vector<std::string>{speedFan.string() + "/speedfan.exe", "-quiet"}));
    EXPECT_EQ(places.runtime.Read("SF/speedfanparams.cfg"), "StartupHide=true\r\n");
    const std::vector<std::string> lines = places.EventLines();
    EXPECT_TRUE(InOrder(
        lines, {"Attempting to start SpeedFan", "SpeedFan path: " + speedFan.string() + "/"}));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "SpeedFan is not installed") == lines.end());
    // Nobody is ever asked to install anything.
    EXPECT_TRUE(view.questions.empty());
    app.QueryEndSession();
}

// The chart, light and banner are drawn at the device pixel ratio of the
// screen their windows are on, and again when it changes; the pictures saved
// beside them stay one pixel per unit.
TEST_F(MonitorApp, WindowPicturesAreDrawnAtTheScreensPixelRatio) {
    tRecordingView view(true);
    view.pixelRatio = 2.0;
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    view.commands->ToggleFloating(tFloating::Light);
    view.commands->ToggleFloating(tFloating::Banner);
    std::set<std::string> drawn;
    for (const auto& shown : view.shownScales) {
        SCOPED_TRACE(shown.window);
        EXPECT_EQ(shown.scale, 2.0);
        EXPECT_EQ(shown.pixelWidth, 2 * shown.width);
        drawn.insert(shown.window);
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"chart", "light", "banner"}));

    // The windows went to a screen of ratio 1.5.
    view.shownScales.clear();
    view.pixelRatio = 1.5;
    view.commands->PixelRatioChanged();
    drawn.clear();
    for (const auto& shown : view.shownScales) {
        SCOPED_TRACE(shown.window);
        EXPECT_EQ(shown.scale, 1.5);
        EXPECT_EQ(shown.pixelWidth, int(std::lround(1.5 * shown.width)));
        drawn.insert(shown.window);
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"chart", "light", "banner"}));

    // The light saved beside the window is drawn apart, one pixel per unit.
    int lightWidth = 0;
    for (const auto& shown : view.shownScales) {
        if (shown.window == "light") lightWidth = shown.width;
    }
    app.OnLightTimer();
    std::ifstream saved(app.LastSavedPicture(tFloating::Light), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_GE(png.size(), 24u);
    // The width in the PNG's header, big-endian after its signature and chunk head.
    const int savedWidth = (uint8_t(png[16]) << 24) | (uint8_t(png[17]) << 16) |
                           (uint8_t(png[18]) << 8) | uint8_t(png[19]);
    EXPECT_EQ(savedWidth, lightWidth);
    app.QueryEndSession();
}

TEST_F(MonitorApp, FloatingWindowsRememberTheirPlaces) {
    {
        tRecordingView view(true);
        tMonitorApp app(places.Options(), view, Services());
        ASSERT_EQ(app.Start(), std::nullopt);
        view.commands->ToggleFloating(tFloating::Light);
        EXPECT_TRUE(view.Called("ShowFloating light"));
        EXPECT_TRUE(Client().ReadBool("Light", "ShowLight", false));
        view.commands->FloatingMoved(tFloating::Light, 300, 400);
        view.commands->ToggleFloating(tFloating::Light);
        EXPECT_TRUE(view.Called("CloseFloating light"));
        EXPECT_FALSE(Client().ValueExists("Light", "ShowLight"));
        EXPECT_EQ(Client().ReadInteger("Light", "LightX", 0), 300);
        EXPECT_EQ(Client().ReadInteger("Light", "LightY", 0), 400);

        // Shown at exit: the next start shows it again, where it was.
        view.commands->ToggleFloating(tFloating::Light);
        EXPECT_TRUE(view.Called("MoveFloating light 300 400"));
        app.QueryEndSession();
        EXPECT_TRUE(Client().ValueExists("Misc", "ShowLight"));
        EXPECT_FALSE(Client().ValueExists("Misc", "ShowBanner"));
    }

    tRecordingView again(true);
    tMonitorApp second(places.Options(), again, Services());
    ASSERT_EQ(second.Start(), std::nullopt);
    EXPECT_TRUE(second.FloatingShown(tFloating::Light));
    EXPECT_TRUE(again.Called("MoveFloating light 300 400"));
    second.QueryEndSession();
}

TEST_F(MonitorApp, APlatformThatDoesNotSayWhereWindowsAreKeepsTheSavedPlaces) {
    // A Wayland session: the positions read back are made up (0, -30), and
    // a drag of the light reports nothing real either.
    WriteClient("[Misc]\r\nLeft=200\r\nTop=150\r\n[Light]\r\nLightX=300\r\nLightY=400\r\n");
    tRecordingView view(true);
    view.reportsPositions = false;
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    view.MoveMainWindow(0, -30);
    view.commands->ToggleFloating(tFloating::Light);
    view.commands->FloatingMoved(tFloating::Light, 0, 0);
    view.commands->ToggleFloating(tFloating::Light);
    app.QueryEndSession();
    EXPECT_EQ(Client().ReadInteger("Misc", "Left", -1), 200);
    EXPECT_EQ(Client().ReadInteger("Misc", "Top", -1), 150);
    EXPECT_EQ(Client().ReadInteger("Light", "LightX", -1), 300);
    EXPECT_EQ(Client().ReadInteger("Light", "LightY", -1), 400);
}

TEST_F(MonitorApp, SleepStopsTheReadingTimersAndWakingRestartsThem) {
    tRecordingView view(false);
    tMonitorApp app(places.Options(), view, Services());
    ASSERT_EQ(app.Start(), std::nullopt);
    app.PowerBroadcast(kPowerSuspend);
    ExpectTimers(app, {{tTimerId::ReadTemp, 2000, false},
                       {tTimerId::Log, 1800000, false},
                       {tTimerId::AutoConnect, 40000, false},
                       {tTimerId::Light, 45000, true}});
    app.PowerBroadcast(kPowerResumeSuspend);
    ExpectTimers(app, {{tTimerId::ReadTemp, 10000, true},
                       {tTimerId::Log, 1800000, true},
                       {tTimerId::Check, 93000, true},
                       {tTimerId::AutoConnect, 40000, true}});
    app.QueryEndSession();
}

// The running monitor's upload: its light saved, its tick, its upload thread
// with the settings of its files, uploading to proftpd offering TLS 1.3
// only (UseTLS=3) and to vsftpd with require_ssl_reuse=YES (UseTLS=1). Once
// the TLS 1.3 session tickets of these servers ended every login as a
// time-out. The server's certificate is stored at the first login, in
// CXServer.ini, by the monitor.
TEST_F(MonitorApp, TheLightUploadsToTls13ServersAndTheirCertificateIsStored) {
    test::tRealFtpPeers& peers = test::tRealFtpPeers::Get();
    if (!peers.Ready()) GTEST_SKIP() << peers.Reason();
    for (const auto& [flavour, useTls] : {std::pair{"proftpd13", 3}, std::pair{"vsftpd", 1}}) {
        SCOPED_TRACE(flavour);
        test::tMonitorPlaces monitor;
        const std::filesystem::path remote = peers.Folder(flavour) / "cxlight.png";
        std::filesystem::remove(remote);
        monitor.settings.Write("CXClient.ini", "[Misc]\r\nAutoConnect=1\r\n");
        monitor.settings.Write(
            "CXServer.ini",
            "[FTP]\r\nHost=127.0.0.1\r\nUser=" + peers.User() + "\r\nPass=" + test::kFtpPassword +
                "\r\nPort=" + std::to_string(peers.Port(flavour)) + "\r\nUseTLS=" +
                std::to_string(useTls) + "\r\nPath=" + peers.Folder(flavour).string() + "\r\n");
        tRecordingView view(false);
        tMonitorServices services = Services();
        services.publish = true;
        tMonitorApp app(monitor.Options(), view, services);
        ASSERT_EQ(app.Start(), std::nullopt);
        app.OnReadTempTimer();
        app.OnLightTimer();
        const std::string saved = monitor.settings.Read("cxlight.png");
        ASSERT_FALSE(saved.empty());
        app.OnAutoConnectTimer();
        auto fingerprint = [&] {
            return tIniFile::Load(monitor.settings / "CXServer.ini")
                .ReadString("FTP", "CertFingerprint", "");
        };
        auto uploaded = [&] {
            std::ifstream in(remote, std::ios::binary);
            return std::string{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        };
        const bool done =
            ProcessEventsUntil([&] { return uploaded() == saved && !fingerprint().empty(); });
        EXPECT_TRUE(done) << [&] {
            std::string all;
            for (const std::string& line : monitor.EventLines()) all += line + "\n";
            return all;
        }();
        EXPECT_EQ(fingerprint().size(), 95u);
        app.QueryEndSession();
    }
}

}  // namespace
}  // namespace cx

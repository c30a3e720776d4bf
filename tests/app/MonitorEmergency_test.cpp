// The emergency power-off through the monitor's life: a monitor reading a
// copied hwmon tree whose CPU temperature the test sets, passes driven by
// hand on a clock of the test's, a countdown step of 10 ms, and the
// recording power backend.
#include "monitor/app/MonitorEmergency.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "AppFixture.h"
#include "HangingNotifications.h"
#include "platform/EnvGuard.h"
#include "platform/Processes.h"
#include "settings/IniFile.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::InOrder;
using test::ProcessEventsUntil;
using test::tRecordingView;

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One monitor on its own folders and its own copy of the hwmon tree.
class tEmergencyRun {
public:
    // `powerOff`: the [PowerOff] keys, one a line; `limits`: the sections
    // before it.
    explicit tEmergencyRun(
        const std::string& powerOff,
        const std::string& limits = "[Temperatures]\ncritT1=90\n[Alarms]\nReadings=1\nNotify=0\n") {
        test::TestApplication();
        fs::copy(fs::path(CALORIX_FIXTURES) / "sysfs/hwmon", root.Path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        SetCpu(45);
        places.settings.Write("CXClient.ini", limits + "[PowerOff]\n" + powerOff);
        power.capabilities.suspendAllowed = true;
        lines = std::tmpfile();
        clock.local = SystemClock().LocalNow();
        clock.rules = SystemClock().ZoneRules();
    }
    ~tEmergencyRun() {
        if (app && !app->Closed()) app->CloseMainForm(true);
        app.reset();
        if (lines != nullptr) std::fclose(lines);
    }

    void Start(IMonitorView& view, bool dontForce = false) {
        tStartOptions options = places.Options();
        options.systemRoot = root.Dir();
        options.switches.dontForcePO = dontForce;
        tMonitorServices services;
        services.clock = &clock;
        services.power = &power;
        services.launcher = &launcher;
        services.watchSystemEvents = false;
        services.emergencyTickMs = 10;
        services.emergencyLines = lines;
        app = std::make_unique<tMonitorApp>(options, view, services);
        ASSERT_EQ(app->Start(), std::nullopt);
    }
    // The CPU's temperature (T1) for the next pass.
    void SetCpu(int celsius) { WriteChip("coretemp.0/hwmon/hwmon3/temp1_input", celsius * 1000); }
    // A file of a chip below sys/devices/platform.
    void WriteChip(const std::string& file, const std::string& text) {
        std::ofstream(root / "sys/devices/platform" / file) << text << "\n";
    }
    void WriteChip(const std::string& file, int value) { WriteChip(file, std::to_string(value)); }
    // Eight more temperatures on nct6775, so that its temp8 and temp9 (and
    // acpitz) find no slot; temp9 is "SYSTIN" with a maximum of 80 °C and a
    // critical limit of 95 °C of its chip's.
    static constexpr const char* kSystin = "platform_nct6775.656/temp9";
    void AddSensorsBeyondTheSlots() {
        for (int n = 2; n <= 9; ++n) WriteChip(NctFile(n, "input"), 40000);
        WriteChip(NctFile(9, "label"), "SYSTIN");
        WriteChip(NctFile(9, "max"), 80000);
        WriteChip(NctFile(9, "crit"), 95000);
    }
    void SetSystin(int celsius) { WriteChip(NctFile(9, "input"), celsius * 1000); }
    static std::string NctFile(int n, const char* what) {
        return "nct6775.656/hwmon/hwmon0/temp" + std::to_string(n) + "_" + what;
    }
    std::string FanInput() const {
        return (root / "sys/devices/platform/nct6775.656/hwmon/hwmon0/fan1_input").string();
    }
    // One reading pass at `celsius`, two seconds after the last one (a pass
    // within a second of the last reads nothing).
    void Pass(int celsius) {
        SetCpu(celsius);
        clock.Advance(2);
        app->OnReadTempTimer();
    }
    bool Counting() const { return app->Emergency().Rule().Counting(); }
    bool PowerCalled() const {
        for (const std::string& call : power.calls) {
            if (call.starts_with("PowerOff") || call.starts_with("Suspend")) return true;
        }
        return false;
    }
    std::string Lines() const {
        std::fflush(lines);
        std::rewind(lines);
        std::string text;
        char buffer[4096];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, lines)) text.append(buffer, n);
        return text;
    }

    test::tMonitorPlaces places;
    test::tTempDir root;
    tFakeClock clock;
    tRecordingPowerBackend power;
    tRecordingLauncher launcher;
    std::FILE* lines = nullptr;
    std::unique_ptr<tMonitorApp> app;
};

// A `wall` first on PATH that writes down what it was given.
class tRecordingWall {
public:
    tRecordingWall() : m_path("PATH", dir.Dir() + ":" + std::getenv("PATH")) {
        dir.Write("wall", "#!/bin/sh\ncat >> '" + (dir / "said.txt").string() + "'\n");
        fs::permissions(dir / "wall", fs::perms::owner_all);
    }
    std::string Said() const { return ReadFile(dir / "said.txt"); }

    test::tTempDir dir;

private:
    test::tEnvGuard m_path;
};

TEST(MonitorEmergency, ACriticalTemperatureCountsDownIntoThePowerAction) {
    const struct {
        const char* powerOff;
        bool dontForce;
        const char* call;
        const char* actionLine;
    } cases[] = {
        {"EmergencyActive=1\nEmergencyDelay=5\n", false, "PowerOff force=1",
         "Emergency power-off now (forced): "},
        {"EmergencyActive=1\nEmergencyDelay=5\nEmergencySuspend=1\n", false,
         "Suspend hibernate=0 force=1", "Emergency standby now (forced): "},
        {"EmergencyActive=1\nEmergencyDelay=5\n", true, "PowerOff force=0",
         "Emergency power-off now: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        tRecordingWall wall;
        // The view outlives the monitor that talks to it.
        tRecordingView view(false);
        tEmergencyRun run(c.powerOff);
        run.Start(view, c.dontForce);
        run.Pass(50);
        EXPECT_FALSE(run.Counting());
        run.Pass(96);
        ASSERT_TRUE(run.Counting());
        ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
        EXPECT_EQ(run.power.calls.back(), c.call);
        EXPECT_FALSE(run.Counting());

        // Headless: the start, a line a second, the action; and the terminals told.
        const std::string lines = run.Lines();
        const std::string reason = run.app->Emergency().Rule().Reason();
        EXPECT_NE(reason.find("96 °C (limit 90 °C)"), std::string::npos) << reason;
        for (const char* part : {"Emergency power-off: a temperature limit has been exceeded! ",
                                 "Time left until power-off: 4 s (",
                                 "Time left until power-off: 1 s (", c.actionLine}) {
            EXPECT_NE(lines.find(part), std::string::npos) << part << " in\n" << lines;
        }
        EXPECT_EQ(lines.find("Time left until power-off: 0 s"), std::string::npos) << lines;
        EXPECT_TRUE(
            InOrder(run.places.EventLines(),
                    {"Emergency power-off: a temperature limit has been exceeded! " + reason,
                     c.actionLine + reason}));
        EXPECT_TRUE(ProcessEventsUntil([&] { return !wall.Said().empty(); }));
        EXPECT_NE(wall.Said().find("exceeded! " + reason + "\n"), std::string::npos) << wall.Said();

        // One overheating is acted on once: the same alarm holding starts nothing.
        run.Pass(97);
        EXPECT_FALSE(run.Counting());
    }
}

TEST(MonitorEmergency, NothingCountsWhileEmergencyActiveIsOffAndAMissingWallIsSaidOnce) {
    {
        // The view outlives the monitor that talks to it.
        tRecordingView view(false);
        tEmergencyRun run("EmergencyActive=0\nEmergencyDelay=5\n");
        run.Start(view);
        for (int i = 0; i < 3; ++i) run.Pass(99);
        EXPECT_EQ(run.app->GuardRules().ActiveAlarms().size(), 1u);
        EXPECT_FALSE(run.Counting());
        EXPECT_FALSE(run.PowerCalled());
        EXPECT_FALSE(Has(run.places.EventLines(), "Emergency"));
    }
    // Without `wall` on PATH the countdown runs all the same.
    test::tTempDir empty;
    test::tEnvGuard path("PATH", empty.Path().string());
    // The view outlives the monitor that talks to it.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.Start(view);
    run.Pass(96);
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    run.Pass(50);
    run.Pass(96);
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.power.calls.size() >= 2; }));
    const std::vector<std::string> events = run.places.EventLines();
    EXPECT_EQ(std::count_if(
                  events.begin(), events.end(),
                  [](const std::string& line) { return line.starts_with("No 'wall' program"); }),
              1);
}

TEST(MonitorEmergency, FallingTemperatureOrTurningItOffEndsTheCountdown) {
    // The view outlives the monitor that talks to it.
    tRecordingView view(true);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.Start(view);
    // The passes come one after the other without the event loop: no tick
    // runs between them.
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    EXPECT_TRUE(view.alertShown);
    run.Pass(80);
    EXPECT_FALSE(run.Counting());
    EXPECT_FALSE(view.alertShown);
    EXPECT_TRUE(Has(run.places.EventLines(),
                    "Emergency power-off called off: the critical alarm has gone"));

    // Switched off in the settings while counting; the reload's pass ends it.
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    tIniFile ini = tIniFile::Load(run.places.settings / "CXClient.ini");
    ini.WriteBool("PowerOff", "EmergencyActive", false);
    ini.Save(run.places.settings / "CXClient.ini");
    run.app->OptionsChanged();
    EXPECT_FALSE(run.Counting());
    EXPECT_FALSE(view.alertShown);
    EXPECT_TRUE(Has(run.places.EventLines(),
                    "Emergency power-off called off: EmergencyActive was turned off"));
    // Nothing comes of the ticks that would have been.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(run.PowerCalled());
}

TEST(MonitorEmergency, ADesktopClickAbortsUntilTheAlarmClearsAndRisesAgain) {
    // The view outlives the monitor that talks to it.
    tRecordingView view(true);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.Start(view);
    run.Pass(96);
    const std::string reason = run.app->Emergency().Rule().Reason();
    ASSERT_TRUE(view.Called("ShowEmergencyAlert " + reason + " 5"));
    view.commands->EmergencyAlertClicked();
    EXPECT_FALSE(run.Counting());
    EXPECT_TRUE(Has(run.places.EventLines(), "Emergency power-off aborted by the user (" + reason));

    // Still critical, then below the limit but within the hysteresis (the
    // alarm holds): nothing.
    view.calls.clear();
    run.Pass(97);
    run.Pass(88);
    EXPECT_FALSE(run.Counting());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(run.PowerCalled());
    EXPECT_FALSE(Has(view.calls, "ShowEmergencyAlert"));

    // Below it by the hysteresis, then up again: a new countdown, run out.
    run.Pass(80);
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    EXPECT_EQ(run.power.calls.back(), "PowerOff force=1");
    EXPECT_TRUE(InOrder(view.calls, {"ShowEmergencyAlert", "SetEmergencyCountdown 4",
                                     "SetEmergencyCountdown 1", "CloseEmergencyAlert"}));
    // The desktop has the window: no countdown lines on standard error.
    EXPECT_EQ(run.Lines().find("Time left"), std::string::npos);
}

TEST(MonitorEmergency, TheMonitorsCloseEndsTheCountdown) {
    // The view outlives the monitor that talks to it.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.Start(view);
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    run.app->QueryEndSession();
    EXPECT_TRUE(run.app->Closed());
    EXPECT_FALSE(run.Counting());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(run.PowerCalled());
    EXPECT_TRUE(InOrder(run.places.EventLines(),
                        {"Emergency power-off called off: the monitor is closing", "Exiting"}));
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

TEST(MonitorEmergency, AChipsNonsenseLimitPowersNothingOff) {
    // The CPU's chip says its critical limit is 20 °C; no limit of the
    // user's. At 38 °C nothing rises, nothing counts, and the ignored limit
    // is said once however many passes see it.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n", "[Alarms]\nReadings=1\nNotify=0\n");
    run.WriteChip("coretemp.0/hwmon/hwmon3/temp1_crit", 20000);
    run.Start(view);
    for (int i = 0; i < 4; ++i) run.Pass(38);
    EXPECT_TRUE(run.app->GuardRules().ActiveAlarms().empty());
    EXPECT_FALSE(run.Counting());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(run.PowerCalled());
    EXPECT_EQ(Count(run.places.EventLines(),
                    "Chip limit ignored: coretemp temp1_crit (Package id 0, chip "
                    "platform_coretemp.0) is 20 °C, below 40 °C: it raises no alarm and powers "
                    "nothing off"),
              1);
    // The user's own limit still acts.
    tIniFile ini = tIniFile::Load(run.places.settings / "CXClient.ini");
    ini.WriteInteger("Temperatures", "critT1", 90);
    ini.Save(run.places.settings / "CXClient.ini");
    run.app->OptionsChanged();
    run.Pass(96);
    EXPECT_TRUE(run.Counting());
}

TEST(MonitorEmergency, AnUnreadableFanIsLostNotAStall) {
    // A fan marked critical at 1200 rpm whose input file goes is lost: no
    // countdown. One that really stops counts down, and the countdown says
    // it is a fan.
    tRecordingWall wall;
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n",
                      "[Fans]\nminF1=600\ncritF1=1\n[Alarms]\nReadings=1\nNotify=0\n");
    run.Start(view);
    run.Pass(45);
    fs::remove(run.FanInput());
    for (int i = 0; i < 3; ++i) run.Pass(45);
    EXPECT_FALSE(run.Counting());
    const std::vector<tAlarm> active = run.app->GuardRules().ActiveAlarms();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].level, tAlarmLevel::Lost);
    EXPECT_FALSE(Has(run.places.EventLines(), "critical 0 rpm"));

    std::ofstream(run.FanInput()) << "0\n";
    run.Pass(45);
    ASSERT_TRUE(run.Counting());
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    EXPECT_TRUE(Has(run.places.EventLines(),
                    "Emergency power-off: a critical fan has stopped! nct6775 fan1 0 rpm (limit "
                    "600 rpm)"));
    EXPECT_FALSE(Has(run.places.EventLines(), "temperature limit"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !wall.Said().empty(); }));
    EXPECT_NE(wall.Said().find("a critical fan has stopped!"), std::string::npos) << wall.Said();
}

TEST(MonitorEmergency, ATypoIsSaidAtStartAndAtEachReload) {
    // critT1=95C keeps the sensor's own limit (100 °C); EmergencyDelay=7200
    // is cut to 3600, not put back to 60.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=7200\n",
                      "[Temperatures]\ncritT1=95C\n[Alarms]\nReadings=1\nNotify=0\n");
    run.Start(view);
    const std::string typo =
        "Setting [Temperatures] critT1=95C cannot be used (is not a whole number): the sensor's "
        "own limit applies";
    const std::string delay = "Setting [PowerOff] EmergencyDelay=7200 cannot be used";
    EXPECT_EQ(Count(run.places.EventLines(), typo), 1);
    EXPECT_EQ(Count(run.places.EventLines(), delay), 1);
    run.Pass(99);
    EXPECT_FALSE(run.Counting());
    run.Pass(101);
    ASSERT_TRUE(run.Counting());
    EXPECT_EQ(run.app->Emergency().Rule().SecondsLeft(), 3600);
    EXPECT_NE(run.app->Emergency().Rule().Reason().find("(limit 100 °C)"), std::string::npos);
    run.app->OptionsChanged();
    EXPECT_EQ(Count(run.places.EventLines(), typo), 2);
    EXPECT_EQ(Count(run.places.EventLines(), delay), 2);
}

TEST(MonitorEmergency, AfterAReloadAlarmsKeepTheSensorsLabel) {
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=0\n");
    run.Start(view);
    run.Pass(45);
    run.app->OptionsChanged();
    run.Pass(96);
    const std::vector<tAlarm> active = run.app->GuardRules().ActiveAlarms();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].name, "Package id 0");
}

TEST(MonitorEmergency, AChipThatGoesAwayDuringACountdownStillPowersOff) {
    // The CPU's chip is removed while its 96 °C counts down: its slot is
    // lost, not frozen nor taken by the next chip, and the countdown goes on
    // to the power action.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.Start(view);
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    fs::remove(run.root / "sys/class/hwmon/hwmon3");
    run.Pass(96);
    const std::vector<tAlarm> active = run.app->GuardRules().ActiveAlarms();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].slot, "T1");
    EXPECT_EQ(active[0].level, tAlarmLevel::Lost);
    EXPECT_EQ(active[0].name, "Package id 0");
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    EXPECT_FALSE(Has(run.places.EventLines(), "called off"));
}

TEST(MonitorEmergency, OneCoolReadingRestartsNothing) {
    // 96 °C against a critical limit of 95, Hysteresis=3, Readings=3: one
    // reading of 91 °C between the hot ones neither ends the countdown nor
    // sets it back.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n",
                      "[Temperatures]\ncritT1=95\n[Alarms]\nReadings=3\nHysteresis=3\n"
                      "Notify=0\n");
    run.Start(view);
    for (int i = 0; i < 3; ++i) run.Pass(96);
    ASSERT_TRUE(run.Counting());
    const int left = run.app->Emergency().Rule().SecondsLeft();
    run.Pass(91);
    EXPECT_TRUE(run.Counting());
    EXPECT_EQ(run.app->Emergency().Rule().SecondsLeft(), left);
    run.Pass(96);
    run.Pass(91);
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    EXPECT_FALSE(Has(run.places.EventLines(), "called off"));
}

TEST(MonitorEmergency, TheEmergencyLinesAndTheWallTextArePrintable) {
    // A sensor label that sets a terminal's title and breaks the line.
    tRecordingWall wall;
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n");
    run.WriteChip("coretemp.0/hwmon/hwmon3/temp1_label", "Pkg\x1b]0;owned\x07\nid 0");
    run.Start(view);
    std::vector<std::string> emergencyLines;
    run.app->Emergency().SetSystemEmergency(
        [&](const std::string& line) { emergencyLines.push_back(line); });
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    ASSERT_EQ(emergencyLines.size(), 1u);
    EXPECT_EQ(emergencyLines[0].find_first_of("\x1b\x07\n"), std::string::npos)
        << emergencyLines[0];
    EXPECT_NE(emergencyLines[0].find(": a temperature limit has been exceeded! Pkg ]0;owned  id 0 96 °C"), std::string::npos)
        << emergencyLines[0];
    ASSERT_TRUE(ProcessEventsUntil([&] { return !wall.Said().empty(); }));
    const std::string said = wall.Said();
    EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << said;
    // The alarm's line and the time left: two lines, none from the label.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST(MonitorEmergency, ASensorOutsideTheSlotsIsWatchedAgainstItsChipsOwnLimits) {
    // SYSTIN has no slot: past its chip's maximum it warns, past its
    // critical limit it is critical, named by chip and sensor; it counts
    // down to the power action only with ChipCritical.
    for (const bool chipCritical : {false, true}) {
        SCOPED_TRACE(chipCritical ? "ChipCritical=1" : "ChipCritical absent");
        tRecordingWall wall;
        tRecordingView view(false);
        tEmergencyRun run(std::string("EmergencyActive=1\nEmergencyDelay=5\n") +
                              (chipCritical ? "ChipCritical=1\n" : ""),
                          "[Alarms]\nReadings=1\nNotify=0\n");
        run.AddSensorsBeyondTheSlots();
        run.SetSystin(70);
        run.Start(view);
        run.Pass(45);
        EXPECT_TRUE(run.app->GuardRules().ActiveAlarms().empty());
        run.SetSystin(90);
        run.Pass(45);
        const std::string warning =
            "Alarm platform_nct6775.656/temp9 nct6775 SYSTIN: warning 90 °C (limit 80 °C)";
        EXPECT_TRUE(Has(run.places.EventLines(), warning));
        EXPECT_FALSE(run.Counting());

        run.SetSystin(96);
        run.Pass(45);
        EXPECT_TRUE(Has(run.places.EventLines(),
                        "Alarm platform_nct6775.656/temp9 nct6775 SYSTIN: critical 96 °C (limit "
                        "95 °C)"));
        EXPECT_EQ(run.Counting(), chipCritical);
        if (chipCritical) {
            EXPECT_EQ(run.app->Emergency().Rule().Reason(), "nct6775 SYSTIN 96 °C (limit 95 °C)");
            ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
            EXPECT_EQ(run.power.calls.back(), "PowerOff force=1");
            continue;
        }
        // The CPU past its sensor's critical limit: one alarm, its slot's.
        run.Pass(101);
        std::vector<std::string> alarms;
        for (const tAlarm& a : run.app->GuardRules().ActiveAlarms())
            alarms.push_back(a.slot + " " + std::string(AlarmLevelName(a.level)));
        EXPECT_EQ(alarms, (std::vector<std::string>{"T1 critical",
                                                    std::string(run.kSystin) + " critical"}));
        EXPECT_NE(run.app->Emergency().Rule().Reason().find("Package id 0 101 °C"), std::string::npos);
    }
}

TEST(MonitorEmergency, ALostSensorOutsideTheSlotsStartsNoCountdownAndStopsNone) {
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot ? "lost while counting down" : "lost while cool");
        tRecordingWall wall;
        tRecordingView view(false);
        tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\nChipCritical=1\n",
                          "[Alarms]\nReadings=1\nNotify=0\n");
        run.AddSensorsBeyondTheSlots();
        run.SetSystin(hot ? 96 : 70);
        run.Start(view);
        run.Pass(45);
        EXPECT_EQ(run.Counting(), hot);
        fs::remove(run.root / "sys/devices/platform" / run.NctFile(9, "input"));
        run.Pass(45);
        const std::vector<tAlarm> active = run.app->GuardRules().ActiveAlarms();
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(active[0].slot, run.kSystin);
        EXPECT_EQ(active[0].level, tAlarmLevel::Lost);
        EXPECT_TRUE(Has(run.places.EventLines(),
                        "Alarm platform_nct6775.656/temp9 nct6775 SYSTIN: lost (no reading)"));
        if (hot) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
            EXPECT_FALSE(Has(run.places.EventLines(), "called off"));
        } else {
            run.Pass(45);
            EXPECT_FALSE(run.Counting());
        }
    }
}

}  // namespace
}  // namespace cx

namespace cx {
namespace {

TEST(MonitorEmergency, ABlockedSensorReadHoldsNoCountdown) {
    // During a countdown another sensor's input becomes a FIFO, on which a
    // plain open waits for a writer for good: the sensor is lost, and the
    // countdown goes on to the power action.
    tRecordingView view(false);
    tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n",
                      "[Temperatures]\ncritT1=90\ncritT2=95\n[Alarms]\nReadings=1\nNotify=0\n");
    run.Start(view);
    run.Pass(96);
    ASSERT_TRUE(run.Counting());
    const fs::path input = run.root / "sys/devices/platform/coretemp.0/hwmon/hwmon3/temp2_input";
    fs::remove(input);
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    run.Pass(96);
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
    std::vector<std::string> active;
    for (const tAlarm& alarm : run.app->GuardRules().ActiveAlarms())
        active.push_back(alarm.slot + " " + alarm.name + " " +
                         std::string(AlarmLevelName(alarm.level)));
    EXPECT_EQ(active, (std::vector<std::string>{"T1 Package id 0 critical",
                                                "T2 Core 0 lost"}));
}

TEST(MonitorEmergency, AHangingNotificationServiceHoldsNoCountdown) {
    // Notify=1 on a session bus whose notification service never answers.
    // The countdown starts on the first alarm pass and reaches the power
    // action before the notification has even given up.
    for (const auto kind :
         {test::tHangingKind::Deaf, test::tHangingKind::NeverStarts, test::tHangingKind::MuteBus}) {
        SCOPED_TRACE(test::NameOf(kind));
        test::tHangingNotificationBus bus(kind);
        ASSERT_FALSE(bus.address.empty()) << "the private bus could not be set up";
        test::tEnvGuard session("DBUS_SESSION_BUS_ADDRESS", bus.address);

        tRecordingView view(false);
        tEmergencyRun run("EmergencyActive=1\nEmergencyDelay=5\n",
                          "[Temperatures]\ncritT1=90\n[Alarms]\nReadings=1\nNotify=1\n");
        run.Start(view);
        run.Pass(100);
        ASSERT_TRUE(run.Counting());
        ASSERT_TRUE(ProcessEventsUntil([&] { return run.PowerCalled(); }));
        EXPECT_FALSE(Has(run.places.EventLines(), "No desktop notification service"));
        // The notification gives up in its own time, and that is said.
        run.app->Guard().WaitForOutlets();
        EXPECT_TRUE(Has(run.places.EventLines(), "No desktop notification service"));
    }
}

}  // namespace
}  // namespace cx

// The emergency power-off through the monitor's life: a monitor reading a
// copied hwmon tree whose CPU temperature the test sets, passes driven by
// hand on a clock of the test's, a countdown step of 10 ms, and the
// recording power backend.
#include "monitor/app/MonitorEmergency.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "AppFixture.h"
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
    // `powerOff`: the [PowerOff] keys, one a line.
    explicit tEmergencyRun(const std::string& powerOff) {
        test::TestApplication();
        fs::copy(fs::path(CALORIX_FIXTURES) / "sysfs/hwmon", root.Path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        SetCpu(45);
        places.settings.Write("CXClient.ini",
                              "[Temperatures]\ncritT1=90\n[Alarms]\nReadings=1\nNotify=0\n"
                              "[PowerOff]\n" +
                                  powerOff);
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
    void SetCpu(int celsius) {
        std::ofstream(root / "sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input")
            << celsius * 1000 << "\n";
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

}  // namespace
}  // namespace cx

// The real `calorix-desktop` on a real X server (Xvfb) and under a real
// session manager: a close during the start, the X server going away under
// the running monitor, and a session checkpoint followed by the session's end.
// Each run gets its own program folder (the programs, the language files and
// the marker that keeps the settings beside them) and its own runtime folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppFixture.h"
#include "platform/MessageBus.h"
#include "settings/IniFile.h"
#include "support/HeadlessWeston.h"
#include "support/ProgramRun.h"
#include "support/VirtualDisplay.h"
// Last: the X headers define words (True, False, Status) that others use.
#include "shell/SessionManager.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server the runs share: one per test program, ended with it.
const std::string& SharedDisplay() {
    static test::tVirtualDisplay server;
    return server.Display();
}

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        for (const char* program : {"calorix", "calorix-desktop"}) {
            const fs::path built = fs::path(CALORIX_BIN_DIR) / program;
            ASSERT_TRUE(fs::exists(built)) << built;
            std::error_code code;
            fs::create_hard_link(built, places.program / program, code);
            if (code) fs::copy_file(built, places.program / program);
        }
        places.program.Write("oldsettingsdir", "");
        runtimeFolder = (places.runtime / "calorix").string();
    }
    void TearDown() override {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            test::WaitForExit(pid, 30s);
        }
    }

    // `display` is an X display (":5"), or a Wayland socket's path.
    std::vector<std::string> Environment(const std::string& display) const {
        const std::string run = places.runtime.Dir();
        const bool wayland = display.starts_with("/");
        std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin",
            "HOME=" + run + "home",
            "LANG=C",
            wayland ? "WAYLAND_DISPLAY=" + display : "DISPLAY=" + display,
            wayland ? "QT_QPA_PLATFORM=wayland" : "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + places.runtime.Path().string(),
            "XDG_CONFIG_HOME=" + run + "config",
            "CALORIX_POWER_RECORD=" + run + "power.txt",
            "CALORIX_LAUNCH_RECORD=" + run + "launch.txt",
            "CALORIX_REGISTRY=" + run + "registry.ini",
            "CALORIX_SHM_PREFIX=test-desktop-" + std::to_string(::getpid()) + "-"};
        if (manager) environment.push_back("SESSION_MANAGER=" + manager->Address());
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        // Under the sanitizers the programs run as the tests do; what the
        // session bus library keeps to the end of the process is its own.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(name + std::string("=") + value);
        }
        // The list of suppressions used is the sanitizer's bookkeeping, not
        // the program's output.
        environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" CALORIX_SOURCE_DIR
                              "/tests/support/third-party-leaks.supp");
        return environment;
    }

    pid_t Start(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& display, const std::string& outName) {
        std::vector<std::string> words{(places.program / program).string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string error;
        const pid_t pid =
            test::SpawnProgram(words, Environment(display), (places.runtime / outName).string(),
                               places.runtime.Path().string(), &error);
        EXPECT_GT(pid, 0) << error;
        if (pid > 0) running.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when the process did not end by the deadline.
    int WaitExit(pid_t pid, std::chrono::seconds deadline) {
        int code = -1;
        WaitUntil([&] { return (code = test::WaitForExit(pid, 0ms)) >= 0; }, deadline);
        if (code >= 0) std::erase(running, pid);
        return code;
    }
    // Until `done`, or false at the deadline (which only guards against a
    // hang). A session manager of the test does its work meanwhile: its
    // clients wait for its answers.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (manager) {
                manager->Poll(50);
            } else {
                std::this_thread::sleep_for(50ms);
            }
        }
        return true;
    }
    void Pause(std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        WaitUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    // Until the monitor's main window is on the message bus: the start has
    // reached its windows and its information window.
    bool WaitUntilListening(pid_t pid) {
        const fs::path socket =
            fs::path(runtimeFolder) / ("TfrmCalorixMain." + std::to_string(pid));
        return WaitUntil([&] { return fs::exists(socket) || ::kill(pid, 0) != 0; }, 120s) &&
               fs::exists(socket);
    }
    bool Logged(const std::string& line) const {
        const std::vector<std::string> lines = Events();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> Events() const {
        return test::EventLinesOf(places.program / "CXEvents.txt");
    }
    // Every row of `times` is in the 8-hour history on disk.
    ::testing::AssertionResult RowsOnDisk(const std::vector<double>& times) const {
        return test::RowsOnDisk(places.program.Path(), times);
    }
    size_t RowsOnDisk() const {
        return test::RowTimes(places.program.Read("Calorix8h.log6")).size();
    }

    // xdotool's answer to `arguments` on `display` (its first line), or
    // empty when it found nothing.
    std::string XdoTool(const std::string& display, const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"/usr/bin/xdotool"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const fs::path out = places.runtime / "xdotool.txt";
        fs::remove(out);
        const pid_t pid = test::SpawnProgram(words, {"DISPLAY=" + display}, out.string(),
                                             places.runtime.Path().string());
        if (pid <= 0 || test::WaitForExit(pid, 30s) != 0) return {};
        std::string text = places.runtime.Read("xdotool.txt");
        return text.substr(0, text.find('\n'));
    }

    test::tMonitorPlaces places;
    std::vector<std::string> extraEnvironment;
    std::string runtimeFolder;
    std::unique_ptr<test::tTestSessionManager> manager;
    std::vector<pid_t> running;
};

// On Wayland every start wrote about 40 warnings that the platform cannot set
// a window's opacity and one about a tray signal, and nothing said that the
// main window stays open without a tray or that the compositor places the
// floating windows. Now that is said once and Qt has nothing to warn about.
TEST_F(DesktopProgram, OnWaylandTheStartSaysWhatIsLostAndQtWarnsOfNothing) {
    if (!test::WestonInstalled())
        GTEST_SKIP() << "weston is not installed (apt-get install weston)";
    static test::tHeadlessWeston weston;
    ASSERT_TRUE(weston.Ready()) << weston.Error();
    const std::string display = weston.RuntimeFolder() + "/" + weston.Display();
    const pid_t monitor = Start("calorix-desktop", {}, display, "monitor.txt");
    ASSERT_TRUE(WaitUntilListening(monitor)) << places.runtime.Read("monitor.txt");
    const std::string said =
        "calorix: No system tray: the main window stays open. The compositor places the floating "
        "windows; their places are not kept.\n";
    ASSERT_TRUE(WaitUntil([&] {
        return places.runtime.Read("monitor.txt").find(said) != std::string::npos;
    })) << places.runtime.Read("monitor.txt");
    EXPECT_EQ(WaitExit(Start("calorix", {"-close"}, display, "close.txt"), 60s), 0);
    EXPECT_EQ(WaitExit(monitor, 60s), 0);
    // Everything the run wrote is the monitor's own, said once.
    const std::string output = places.runtime.Read("monitor.txt");
    EXPECT_EQ(output.substr(0, said.size()), said) << output;
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        EXPECT_TRUE(line.starts_with("calorix: ")) << line;
        at = end == std::string::npos ? output.size() : end + 1;
    }
}

// A close arriving while the start's information window was up wrote the
// never-loaded histories over the old rows, and the monitor then never
// ended. Now every old row stays and the process is gone within 10 s.
TEST_F(DesktopProgram, ACloseDuringTheSplashWipedTheHistoryAndHung) {
    const std::string& display = SharedDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    manager = std::make_unique<test::tTestSessionManager>();
    ASSERT_FALSE(manager->Address().empty()) << manager->Error();
    for (const char* trigger : {"SIGTERM", "-close", "session end"}) {
        SCOPED_TRACE(trigger);
        const std::vector<double> oldRows = test::WritePreviousRun(places.program.Path());
        const std::string oldLog = places.program.Read("Calorix8h.log6");

        const pid_t monitor = Start("calorix-desktop", {"-debug"}, display, "monitor.txt");
        ASSERT_TRUE(WaitUntilListening(monitor));
        // Well inside the information window's 2.7 s.
        Pause(500ms);
        const auto asked = std::chrono::steady_clock::now();
        if (std::string(trigger) == "SIGTERM") {
            ::kill(monitor, SIGTERM);
        } else if (std::string(trigger) == "-close") {
            EXPECT_EQ(WaitExit(Start("calorix", {"-close"}, display, "close.txt"), 60s), 0);
        } else {
            // The session manager's end: save, then die.
            const int saves = manager->SavesDone();
            manager->SaveYourself(true);
            EXPECT_TRUE(WaitUntil([&] { return manager->SavesDone() > saves; }, 10s));
            manager->Die();
        }
        EXPECT_EQ(WaitExit(monitor, 10s), 0) << places.runtime.Read("monitor.txt");
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
        EXPECT_TRUE(Logged("Close requested while starting: closing once the start is through"));
        EXPECT_TRUE(RowsOnDisk(oldRows));
        EXPECT_EQ(places.program.Read("Calorix8h.log6.backup"), oldLog);
        EXPECT_TRUE(test::InOrder(Events(), {"Initializing log", "Writing log", "Exiting"}));
    }
}

// When the X server went away, Qt ended the process at once: no shutdown,
// the run's rows lost. Now the monitor ends in order first: the histories
// with backups and the window settings written, the message bus left.
TEST_F(DesktopProgram, LosingTheDisplayLostTheRunsHistory) {
    test::tVirtualDisplay server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const std::vector<double> oldRows = test::WritePreviousRun(places.program.Path());
    const std::string oldLog = places.program.Read("Calorix8h.log6");

    const pid_t monitor = Start("calorix-desktop", {"-debug"}, server.Display(), "monitor.txt");
    ASSERT_TRUE(WaitUntilListening(monitor));
    // Past the start: the first reading pass follows two seconds after it.
    ASSERT_TRUE(WaitUntil([&] { return Logged("Inserting break value"); }));
    Pause(3s);
    ASSERT_EQ(::kill(monitor, 0), 0) << places.runtime.Read("monitor.txt");

    server.Stop(SIGKILL);
    // Qt asks for exit status 1 when its display connection breaks.
    EXPECT_EQ(WaitExit(monitor, 60s), 1) << places.runtime.Read("monitor.txt");
    EXPECT_TRUE(test::InOrder(Events(), {"Display connection lost", "Writing log",
                                         "Saving main registry settings", "Exiting"}));
    EXPECT_TRUE(RowsOnDisk(oldRows));
    // This run's rows: the break at its start and the sample at its end.
    EXPECT_GE(RowsOnDisk(), oldRows.size() + 2);
    EXPECT_EQ(places.program.Read("Calorix8h.log6.backup"), oldLog);
    EXPECT_TRUE(tIniFile::Load(places.program / "CXClient.ini").ValueExists("Misc", "upRecTime"));
    EXPECT_FALSE(tMessageBus(runtimeFolder).FindWindow(kMonitorWindowClass));
}

// Under a session manager the save request also comes for checkpoints of
// the running session, and the monitor ended at the first one. Now a
// checkpoint saves and the monitor runs on; the session's end (the save
// before it, then the manager's "die") ends it in order.
TEST_F(DesktopProgram, ASessionCheckpointEndedTheMonitor) {
    const std::string& display = SharedDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    manager = std::make_unique<test::tTestSessionManager>();
    ASSERT_FALSE(manager->Address().empty()) << manager->Error();
    const std::vector<double> oldRows = test::WritePreviousRun(places.program.Path());

    const pid_t monitor = Start("calorix-desktop", {"-debug"}, display, "monitor.txt");
    ASSERT_TRUE(WaitUntilListening(monitor));
    ASSERT_TRUE(WaitUntil([&] { return manager->Registered() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Logged("Inserting break value"); }));
    // The start's information window has faded out.
    Pause(3s);

    manager->SaveYourself(false);
    ASSERT_TRUE(WaitUntil([&] { return manager->SavesDone() == 1; }, 30s));
    // Longer than a shutdown with its information window takes.
    Pause(5s);
    EXPECT_EQ(::kill(monitor, 0), 0) << "a checkpoint ended the monitor";
    EXPECT_TRUE(Logged("Session save requested"));
    EXPECT_FALSE(Logged("Shutdown/logoff detected"));
    EXPECT_TRUE(RowsOnDisk(oldRows));

    manager->SaveYourself(true);
    ASSERT_TRUE(WaitUntil([&] { return manager->SavesDone() == 2; }, 30s));
    manager->Die();
    EXPECT_EQ(WaitExit(monitor, 30s), 0) << places.runtime.Read("monitor.txt");
    EXPECT_TRUE(test::InOrder(Events(), {"Session save requested", "Session save requested",
                                         "Shutdown/logoff detected", "Writing log", "Exiting"}));
    EXPECT_FALSE(Logged("Attempt to close Calorix detected"));
    EXPECT_TRUE(RowsOnDisk(oldRows));
}

// The emergency power-off on a real X server: the monitor reads a copied
// hwmon tree whose CPU temperature the test sets. A critical temperature
// shows the red alert with the reason; a click on it aborts, and only after
// the alarm cleared and rose again does a new countdown run out into the
// forced power-off (recorded, never carried out).
TEST_F(DesktopProgram, ACriticalTemperatureCountsDownInTheAlertAndAClickAborts) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string& display = SharedDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const fs::path root = places.runtime / "machine";
    fs::copy(fs::path(CALORIX_FIXTURES) / "sysfs/hwmon", root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path cpu = root / "sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input";
    const auto setCpu = [&](int celsius) { std::ofstream(cpu) << celsius * 1000 << "\n"; };
    setCpu(50);
    extraEnvironment = {"CALORIX_SYSTEM_ROOT=" + root.string()};
    places.program.Write("CXClient.ini",
                         "[Misc]\nReadTemp=1500\nShowWarning=0\n"
                         "[Temperatures]\ncritT1=90\n[Alarms]\nReadings=1\nNotify=0\n"
                         "[PowerOff]\nEmergencyActive=1\nEmergencyDelay=5\nPOBeep=0\n");
    const auto starts = [&] {
        const std::vector<std::string> lines = Events();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Emergency power-off: a temperature limit has been exceeded! ");
        });
    };
    const auto powerCalls = [&] { return places.runtime.Read("power.txt"); };

    const pid_t monitor = Start("calorix-desktop", {"-debug"}, display, "monitor.txt");
    ASSERT_TRUE(WaitUntilListening(monitor));
    ASSERT_TRUE(WaitUntil([&] { return Logged("Inserting break value"); }));
    // The start's information window, centred as the alert is, has faded out.
    Pause(3s);
    setCpu(96);
    ASSERT_TRUE(WaitUntil([&] { return starts() == 1; })) << places.runtime.Read("monitor.txt");
    // The alert is on the screen, its title naming the reason.
    std::string alert;
    ASSERT_TRUE(WaitUntil([&] {
        alert = XdoTool(display, {"search", "--onlyvisible", "--name", "^Calorix: "});
        return !alert.empty();
    }));
    const std::string title = XdoTool(display, {"getwindowname", alert});
    EXPECT_TRUE(title.starts_with("Calorix: ") && title.ends_with(" 96 °C (limit 90 °C)")) << title;

    XdoTool(display, {"mousemove", "--window", alert, "100", "120", "click", "1"});
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = Events();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Emergency power-off aborted by the user");
        });
    }));
    EXPECT_TRUE(XdoTool(display, {"search", "--onlyvisible", "--name", "^Calorix: "}).empty());
    // Several passes with the alarm still in force bring no new countdown.
    const auto clearedLogged = [&] {
        const std::vector<std::string> lines = Events();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Alarm T1") && line.find(": cleared") != std::string::npos;
        });
    };
    Pause(4s);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(powerCalls().find("PowerOff"), std::string::npos);

    setCpu(50);
    ASSERT_TRUE(WaitUntil(clearedLogged));
    setCpu(96);
    ASSERT_TRUE(WaitUntil([&] { return starts() == 2; }));
    ASSERT_TRUE(WaitUntil([&] {
        return powerCalls().find("PowerOff force=1") != std::string::npos;
    })) << powerCalls();
    EXPECT_TRUE(test::InOrder(Events(), {"Emergency power-off aborted by the user",
                                         "Emergency power-off: a temperature limit",
                                         "Emergency power-off now (forced): "}));

    EXPECT_EQ(WaitExit(Start("calorix", {"-close"}, display, "close.txt"), 60s), 0);
    EXPECT_EQ(WaitExit(monitor, 30s), 0) << places.runtime.Read("monitor.txt");
}

}  // namespace
}  // namespace cx

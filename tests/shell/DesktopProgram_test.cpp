// The real `calorix-desktop` on a real X server (Xvfb) and under a real
// session manager: a close during the start, the X server going away under
// the running monitor, and a session checkpoint followed by the session's end.
// Each run gets its own program folder (the programs, the language files and
// the marker that keeps the settings beside them) and its own runtime folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/AppFixture.h"
#include "platform/MessageBus.h"
#include "settings/IniFile.h"
#include "support/ProgramRun.h"
#include "support/VirtualDisplay.h"
// Last: the X headers define words (True, False, Status) that others use.
#include "shell/SessionManager.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server the runs share; one per test program.
const std::string& SharedDisplay() {
    static test::tVirtualDisplay* server = new test::tVirtualDisplay;
    return server->Display();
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

    std::vector<std::string> Environment(const std::string& display) const {
        const std::string run = places.runtime.Dir();
        std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin",
            "HOME=" + run + "home",
            "LANG=C",
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + places.runtime.Path().string(),
            "XDG_CONFIG_HOME=" + run + "config",
            "CALORIX_POWER_RECORD=" + run + "power.txt",
            "CALORIX_LAUNCH_RECORD=" + run + "launch.txt",
            "CALORIX_REGISTRY=" + run + "registry.ini",
            "CALORIX_SHM_PREFIX=test-desktop-" + std::to_string(::getpid()) + "-"};
        if (!sessionManager.empty()) environment.push_back("SESSION_MANAGER=" + sessionManager);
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
    int WaitExit(pid_t pid, std::chrono::seconds deadline) {
        const int code = test::WaitForExit(pid, deadline);
        if (code >= 0) std::erase(running, pid);
        return code;
    }

    // Until the monitor's main window is on the message bus: the start has
    // reached its windows and its information window.
    bool WaitUntilListening(pid_t pid) {
        const fs::path socket =
            fs::path(runtimeFolder) / ("TfrmCalorixMain." + std::to_string(pid));
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(socket)) {
            if (std::chrono::steady_clock::now() > end || ::kill(pid, 0) != 0) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Until `done`, or false at the deadline (which only guards against a hang).
    static bool WaitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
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
        const std::vector<double> now = test::RowTimes(places.program.Read("Calorix8h.log6"));
        const std::set<double> rows(now.begin(), now.end());
        for (double time : times) {
            if (!rows.count(time)) {
                return ::testing::AssertionFailure()
                       << "row " << time << " lost; " << now.size() << " rows on disk";
            }
        }
        return ::testing::AssertionSuccess();
    }
    size_t RowsOnDisk() const { return test::RowTimes(places.program.Read("Calorix8h.log6")).size(); }

    test::tMonitorPlaces places;
    std::string runtimeFolder;
    std::string sessionManager;
    std::vector<pid_t> running;
};

// A close arriving while the start's information window was up wrote the
// never-loaded histories over the old rows, and the monitor then never
// ended. Now every old row stays and the process is gone within 10 s.
TEST_F(DesktopProgram, ACloseDuringTheSplashWipedTheHistoryAndHung) {
    const std::string& display = SharedDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    for (const char* trigger : {"SIGTERM", "-close"}) {
        SCOPED_TRACE(trigger);
        const std::vector<double> oldRows = test::WritePreviousRun(places.program.Path());
        const std::string oldLog = places.program.Read("Calorix8h.log6");

        const pid_t monitor = Start("calorix-desktop", {"-debug"}, display, "monitor.txt");
        ASSERT_TRUE(WaitUntilListening(monitor));
        // Well inside the information window's 2.7 s.
        std::this_thread::sleep_for(500ms);
        const auto asked = std::chrono::steady_clock::now();
        if (std::string(trigger) == "SIGTERM") {
            ::kill(monitor, SIGTERM);
        } else {
            EXPECT_EQ(WaitExit(Start("calorix", {"-close"}, display, "close.txt"), 60s), 0);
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
    std::this_thread::sleep_for(3s);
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

}  // namespace
}  // namespace cx

// The real `calorix` program as a user starts it: one-shot switches, a
// headless monitor closed by -close, killed, and ended by SIGTERM. Each run
// gets its own program folder (a copy of the program with the language files
// and the marker that keeps the settings beside it), its own runtime folder
// and recording power and launch backends, so nothing here touches the
// machine or a monitor the user runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBus.h"
#include "settings/IniFile.h"
#include "support/Loopback.h"
#include "support/ProgramRun.h"

extern char** environ;

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kMainRowSize;
using test::RowTimes;

class CalorixProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = fs::path(CALORIX_BIN_DIR) / "calorix";
        ASSERT_TRUE(fs::exists(built)) << built;
        std::error_code code;
        fs::create_hard_link(built, places.program / "calorix", code);
        if (code) fs::copy_file(built, places.program / "calorix");
        places.program.Write("oldsettingsdir", "");
        runtimeFolder = (places.runtime / "calorix").string();
        const std::string run = places.runtime.Dir();
        environment = {"PATH=/usr/bin:/bin",
                       "HOME=" + run + "home",
                       "LANG=C",
                       "XDG_RUNTIME_DIR=" + places.runtime.Path().string(),
                       "XDG_CONFIG_HOME=" + run + "config",
                       "CALORIX_POWER_RECORD=" + run + "power.txt",
                       "CALORIX_LAUNCH_RECORD=" + run + "launch.txt",
                       "CALORIX_REGISTRY=" + run + "registry.ini",
                       "CALORIX_SHM_PREFIX=test-calorix-" + std::to_string(::getpid()) + "-"};
    }
    void TearDown() override {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program with the arguments, its output going to `outName`
    // in the runtime folder.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& outName = "out.txt") {
        std::vector<std::string> words{(places.program / "calorix").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string error;
        const pid_t pid = test::SpawnProgram(words, environment, (places.runtime / outName).string(),
                                             places.runtime.Path().string(), &error);
        EXPECT_GT(pid, 0) << error;
        running.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when it did not end by the (generous) deadline.
    int WaitExit(pid_t pid, std::chrono::seconds deadline = 120s) {
        const int code = test::WaitForExit(pid, deadline);
        if (code >= 0) std::erase(running, pid);
        return code;
    }

    int Run(const std::vector<std::string>& arguments, const std::string& outName = "out.txt") {
        return WaitExit(Start(arguments, outName));
    }

    // Waits until the monitor's main window is on the message bus.
    bool WaitUntilRunning(pid_t pid) {
        const fs::path socket =
            fs::path(runtimeFolder) / ("TfrmCalorixMain." + std::to_string(pid));
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(socket)) {
            if (std::chrono::steady_clock::now() > end || ::kill(pid, 0) != 0) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string Settings(const std::string& name) const { return places.program.Read(name); }
    std::string Output(const std::string& name) const { return places.runtime.Read(name); }
    std::vector<std::string> Events() const {
        return test::EventLinesOf(places.program / "CXEvents.txt");
    }

    test::tMonitorPlaces places;
    std::string runtimeFolder;
    std::vector<std::string> environment;
    std::vector<pid_t> running;
};

bool Contains(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

TEST_F(CalorixProgram, OneShotSwitchesWithoutARunningMonitor) {
    // A close with no monitor ends at once; the switch acts wherever it stands.
    for (const auto& arguments :
         {std::vector<std::string>{"-close"}, std::vector<std::string>{"-debug", "-close"},
          std::vector<std::string>{"-close", "-debug"}}) {
        EXPECT_EQ(Run(arguments), 0) << arguments.front();
    }
    EXPECT_FALSE(fs::exists(places.program / "CXEvents.txt"));
    EXPECT_FALSE(fs::exists(places.program / "CXClient.ini"));

    EXPECT_EQ(Run({"-suspend"}), 0);
    EXPECT_EQ(Run({"/POWEROFF", "-suspend"}), 0);
    const std::string power = places.runtime.Read("power.txt");
    EXPECT_NE(power.find("Suspend hibernate=0 force=0"), std::string::npos) << power;
    EXPECT_NE(power.find("PowerOff force=0"), std::string::npos) << power;
    EXPECT_EQ(power.find("Suspend hibernate=0 force=0"), power.rfind("Suspend hibernate=0"));

    EXPECT_EQ(Run({"-checkforupdate"}), 0);
    EXPECT_TRUE(
        tIniFile::Load(places.program / "CXClient.ini").ReadBool("Misc", "CheckForUpdate", false));
    EXPECT_FALSE(tInstanceLock::IsTaken("Calorix", runtimeFolder));

    // The wait comes first, then the exit: no monitor, no event log.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"-wait", "5", "-exit"}), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(Run({"-wait", "five", "-exit"}), 0);
    EXPECT_EQ(Run({"-exit", "-wait"}), 0);
    EXPECT_FALSE(fs::exists(places.program / "CXEvents.txt"));
    EXPECT_EQ(Output("out.txt"), "");
}

TEST_F(CalorixProgram, HeadlessMonitorClosedKilledAndSignalled) {
    // The update check, switched on by -checkforupdate below, may only ever
    // ask loopback.
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n"
                         "LangFile=Missing.lng\r\n");

    // First run: a second start and an update request while it runs, then -close.
    const pid_t first = Start({"-debug"}, "first.txt");
    ASSERT_TRUE(WaitUntilRunning(first));
    EXPECT_EQ(Run({}, "second.txt"), 0);
    EXPECT_EQ(::kill(first, 0), 0);
    EXPECT_EQ(Run({"-checkforupdate"}), 0);
    EXPECT_TRUE(
        tIniFile::Load(places.program / "CXClient.ini").ReadBool("Misc", "CheckForUpdate", false));
    // -close returns once the monitor has answered, that is after its shutdown.
    EXPECT_EQ(Run({"-close"}), 0);
    EXPECT_EQ(Events().back(), "Exiting");
    EXPECT_EQ(WaitExit(first), 0);

    std::vector<std::string> events = Events();
    EXPECT_TRUE(test::InOrder(
        events, {"Message \"Error\": Language file Missing.lng not found! Resetting to default",
                 "Installed in", "Settings are in:", "Started as", "Initializing log",
                 "Inserting break value", "Shutdown/logoff detected", "Writing log",
                 "Saving main registry settings", "Closing display forms",
                 "Checking upload/mailing thread", "Checking autoupdate thread",
                 "Unmapping shared mem", "Closing handle", "Destroying tray icon", "Exiting"}));
    EXPECT_FALSE(Contains(events, "Attempt to close"));
    EXPECT_FALSE(Contains(events, "Question"));
    EXPECT_NE(Output("first.txt").find("Language file Missing.lng not found!"), std::string::npos);
    const std::string saved = Settings("Calorix8h.log6");
    ASSERT_GE(saved.size(), 2 * kMainRowSize);
    const tIniFile client = tIniFile::Load(places.program / "CXClient.ini");
    EXPECT_EQ(client.ReadString("Misc", "LangFile", ""), "English.lng");
    EXPECT_TRUE(client.ValueExists("Misc", "upRecTime"));
    EXPECT_TRUE(client.ValueExists("Misc", "AutoConnect"));

    // Second run: killed. What was saved stays as it was.
    const pid_t killed = Start({"-debug"}, "killed.txt");
    ASSERT_TRUE(WaitUntilRunning(killed));
    ::kill(killed, SIGKILL);
    EXPECT_EQ(WaitExit(killed), 128 + SIGKILL);
    EXPECT_EQ(Settings("Calorix8h.log6"), saved);
    EXPECT_FALSE(tInstanceLock::IsTaken("Calorix", runtimeFolder));

    // Third run: ended by SIGTERM in order, without a question, with backups.
    const pid_t third = Start({"-debug"}, "third.txt");
    ASSERT_TRUE(WaitUntilRunning(third));
    EXPECT_EQ(Output("third.txt").find("Language file"), std::string::npos);
    ::kill(third, SIGTERM);
    EXPECT_EQ(WaitExit(third), 0);
    events = Events();
    EXPECT_TRUE(test::InOrder(events, {"Shutdown/logoff detected", "Writing log", "Exiting"}));
    EXPECT_FALSE(Contains(events, "Question"));
    EXPECT_EQ(Settings("Calorix8h.log6.backup"), saved);
    // Every row saved by the first run is still there.
    const std::vector<double> now = RowTimes(Settings("Calorix8h.log6"));
    const std::set<double> rows(now.begin(), now.end());
    for (double time : RowTimes(saved)) EXPECT_TRUE(rows.count(time)) << time;
    EXPECT_GT(now.size(), RowTimes(saved).size());
}

// The shared libraries a process has mapped whose names hold `part`.
bool Maps(pid_t pid, const std::string& part) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The monitor maps the web server's and TLS libraries only once it serves:
// a monitor that publishes nothing pays nothing for them, and libcurl stays
// in the update check's helper. With the server on, the start page, the
// metrics and a chart drawn on request are answered by the running monitor.
TEST_F(CalorixProgram, WebServerLibrariesLoadOnlyWhenServing) {
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n");
    const pid_t quiet = Start({"-debug"}, "quiet.txt");
    ASSERT_TRUE(WaitUntilRunning(quiet));
    for (const char* library : {"libgnutls", "libmicrohttpd", "libcurl"})
        EXPECT_FALSE(Maps(quiet, library)) << library;
    EXPECT_EQ(Run({"-close"}), 0);
    EXPECT_EQ(WaitExit(quiet), 0);

    const int port = test::FreePort();
    places.program.Write("CXDisplay.ini", "[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=" +
                                              std::to_string(port) + "\r\n");
    const pid_t serving = Start({"-debug"}, "serving.txt");
    ASSERT_TRUE(WaitUntilRunning(serving));
    // The server starts during the initialisation, after the instance lock
    // is taken; the metrics answer 503 until the first reading pass has ended.
    std::string metrics;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!(metrics = test::HttpGet(port, "/metrics")).starts_with("HTTP/1.1 200") &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(metrics.find("\ncalorix_"), std::string::npos) << metrics.substr(0, 300);
    const std::string start = test::HttpGet(port, "/");
    EXPECT_TRUE(start.starts_with("HTTP/1.1 200")) << start.substr(0, 200);
    EXPECT_NE(start.find("<title>Calorix</title>"), std::string::npos);
    const std::string chart = test::HttpGet(port, "/chart.png?view=24h&width=640");
    EXPECT_NE(chart.find("\r\n\r\n\x89PNG"), std::string::npos) << chart.substr(0, 200);
    EXPECT_TRUE(Maps(serving, "libmicrohttpd"));
    EXPECT_FALSE(Maps(serving, "libcurl"));
    EXPECT_EQ(Run({"-close"}), 0);
    EXPECT_EQ(WaitExit(serving), 0);
    EXPECT_FALSE(Contains(Events(), "io1"));
}

}  // namespace
}  // namespace cx

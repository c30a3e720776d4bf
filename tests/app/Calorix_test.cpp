// The real `calorix` program as a user starts it: one-shot switches, a
// headless monitor closed by -close, killed, and ended by SIGTERM. Each run
// gets its own program folder (a copy of the program with the language files
// and the marker that keeps the settings beside it), its own runtime folder
// and recording power and launch backends, so nothing here touches the
// machine or a monitor the user runs.
#include <fcntl.h>
#include <grp.h>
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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AppFixture.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBus.h"
#include "settings/IniFile.h"
#include "support/FakeWayland.h"
#include "support/Loopback.h"
#include "support/PngPictures.h"
#include "support/VirtualDisplay.h"
#include "ProgramFixture.h"

#include <atomic>
#include <mutex>

extern char** environ;

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kMainRowSize;
using test::RowTimes;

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
    // Each -close said that it found nothing to close; nothing else spoke.
    std::string closeLines;
    for (int i = 0; i < 3; ++i) closeLines += "calorix: no monitor is running, nothing to close\n";
    EXPECT_EQ(Output("out.txt"), closeLines);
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
    EXPECT_EQ(Run({"--headless"}, "second.txt"), 0);
    EXPECT_EQ(::kill(first, 0), 0);
    EXPECT_NE(Output("second.txt").find("the monitor is already running"), std::string::npos)
        << Output("second.txt");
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
    // The monitor told where its files are once it ran, and that it ended.
    EXPECT_NE(Output("first.txt").find("Settings: " + places.program.Dir() + "CXClient.ini"),
              std::string::npos)
        << Output("first.txt");
    EXPECT_TRUE(Output("first.txt").ends_with("calorix: the monitor has ended\n"))
        << Output("first.txt");
    EXPECT_EQ(Output("second.txt").find("Settings: "), std::string::npos);
    const std::string saved = Settings("Calorix8h.log6");
    ASSERT_GE(saved.size(), 2 * kMainRowSize);
    const tIniFile client = tIniFile::Load(places.program / "CXClient.ini");
    EXPECT_EQ(client.ReadString("Misc", "LangFile", ""), "English.lng");
    EXPECT_TRUE(client.ValueExists("Misc", "upRecTime"));
    // A key nobody changed is not written into a file that was there; the
    // files that were not are written whole.
    EXPECT_FALSE(client.ValueExists("Misc", "AutoConnect"));
    EXPECT_TRUE(
        tIniFile::Load(places.program / "CXDisplay.ini").ValueExists("Misc", "HTTPServerPort"));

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
    // Hand edits made while it runs survive its end: it writes back only
    // what it changed itself.
    for (const auto& [file, section, key, value] :
         {std::tuple{"CXClient.ini", "Temperatures", "warnT1", "80"},
          std::tuple{"CXDisplay.ini", "Misc", "HTTPServerPort", "8081"}}) {
        tIniFile ini = tIniFile::Load(places.program / file);
        ini.WriteString(section, key, value);
        ASSERT_TRUE(ini.Save(places.program / file));
    }
    ::kill(third, SIGTERM);
    EXPECT_EQ(WaitExit(third), 0);
    EXPECT_EQ(
        tIniFile::Load(places.program / "CXClient.ini").ReadString("Temperatures", "warnT1", ""),
        "80");
    EXPECT_EQ(
        tIniFile::Load(places.program / "CXDisplay.ini").ReadString("Misc", "HTTPServerPort", ""),
        "8081");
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

// With the emergency power-off on, the monitor asks at its start whether
// the power action would be allowed, and a refusal (logind's "challenge"
// for a service without polkitd, or "no") is said at once on stderr rather
// than when the machine overheats; /metrics carries the answer.
TEST_F(CalorixProgram, EmergencyPowerOffThatWouldBeRefusedIsSaidAtStart) {
    struct tCase {
        const char* answers;  // CALORIX_POWER_ANSWERS
        const char* said;     // on stderr; empty: nothing about readiness
        const char* ready;    // the metric's value
    };
    const tCase cases[] = {
        {"CanPowerOff=challenge",
         "Emergency power-off is not ready: logind would ask for a password", "0"},
        {"CanPowerOff=no CanSuspend=yes", "Emergency power-off is not ready: logind refuses it",
         "0"},
        {"CanPowerOff=yes", "", "1"},
    };
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/"
                         "\r\n[PowerOff]\r\nEmergencyActive=1\r\n");
    const int port = test::FreePort();
    places.program.Write("CXDisplay.ini", "[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=" +
                                              std::to_string(port) + "\r\n");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.answers);
        const std::string out =
            std::string("ready-") + c.ready + "-" + std::to_string(&c - cases) + ".txt";
        const pid_t monitor = Start({}, out, {std::string("CALORIX_POWER_ANSWERS=") + c.answers});
        ASSERT_TRUE(WaitUntilRunning(monitor)) << Output(out);
        // The answer comes after the start; the metrics follow it.
        const std::string expected = std::string("\ncalorix_emergency_ready ") + c.ready + "\n";
        std::string metrics;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while ((metrics = test::HttpGet(port, "/metrics")).find(expected) == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(metrics.find(expected), std::string::npos) << metrics.substr(0, 300);
        EXPECT_NE(metrics.find("\ncalorix_emergency_active 1\n"), std::string::npos);
        EXPECT_EQ(Run({"-close"}), 0);
        EXPECT_EQ(WaitExit(monitor), 0);
        const std::string said = Output(out);
        if (*c.said != '\0') {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("not ready"), std::string::npos) << said;
        }
    }
}

// Mistakes in the web server's settings left nothing listening, or the
// doorway closed, and were said only in the event log of a -debug run. They
// are said on stderr (and in the system log) whatever the debug flag.
TEST_F(CalorixProgram, WebServerMistakesAreSaidOnStderr) {
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n");
    places.program.Write(
        "CXDisplay.ini",
        "[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=" + std::to_string(test::FreePort()) +
            "\r\nHTTPServerAddress=garbage\r\nHTTPDoorwayAllow=127.1 ::1%lo\r\n");
    const pid_t monitor = Start({});
    ASSERT_TRUE(WaitUntilRunning(monitor));
    const std::string listener =
        "calorix: The address garbage to listen on is no IPv4 or IPv6 address";
    const std::string allow = "calorix: HTTPDoorwayAllow: \"127.1\", \"::1%lo\" are no address";
    const auto end = std::chrono::steady_clock::now() + 60s;
    std::string out;
    while (((out = Output("out.txt")).find(listener) == std::string::npos ||
            out.find(allow) == std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(out.find(listener), std::string::npos) << out;
    EXPECT_NE(out.find(allow), std::string::npos) << out;
    EXPECT_EQ(Run({"-close"}, "close.txt"), 0);
    EXPECT_EQ(WaitExit(monitor), 0);
}

// Slow clients from one loopback address: as many connections as it gets,
// each sending a header line now and then so the server never times it out;
// one the server closes is opened again.
class tSlowClients {
public:
    tSlowClients(const std::string& source, int port, int count) {
        m_thread = std::thread([this, source, port, count] {
            std::vector<int> sockets(size_t(count), -1);
            while (!m_stop) {
                for (int& fd : sockets) {
                    if (fd >= 0 && ::send(fd, "X-a: b\r\n", 8, MSG_NOSIGNAL) != 8) {
                        ::close(fd);
                        fd = -1;
                    }
                    if (fd < 0) fd = Open(source, port);
                }
                for (int i = 0; i < 20 && !m_stop; ++i) std::this_thread::sleep_for(100ms);
            }
            for (int fd : sockets) {
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~tSlowClients() {
        m_stop = true;
        m_thread.join();
    }

private:
    static int Open(const std::string& source, int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        const sockaddr_in to = test::LoopbackAddress(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
            ::send(fd, "GET / HTTP/1.1\r\nHost: x\r\n", 25, MSG_NOSIGNAL) != 25) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A GET from another loopback address; the whole answer, "" when none came.
std::string GetFrom(const std::string& source, int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    const sockaddr_in to = test::LoopbackAddress(port);
    std::string answer;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[8192];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(got));
    }
    ::close(fd);
    return answer;
}

// Under a limit of 256 files, slow connections from three addresses took
// every descriptor: a fourth address got no answer, saves failed, fontconfig
// found no fonts and the next light was a blank picture, served and uploaded.
// Now the server keeps below the limit with a reserve for the monitor: a
// fourth address is answered, and the light is saved with its text.
TEST_F(CalorixProgram, ConnectionFloodUnderA256FileLimitLeavesTheMonitorItsFiles) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    const int port = test::FreePort();
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n");
    places.program.Write("CXDisplay.ini", "[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=" +
                                              std::to_string(port) + "\r\n");
    const pid_t monitor =
        Start({"-debug"}, "flood.txt", {}, {"/usr/bin/prlimit", "--nofile=256:256", "--"});
    ASSERT_TRUE(WaitUntilRunning(monitor));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!test::HttpGet(port, "/").starts_with("HTTP/1.1 200") &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    std::optional<tSlowClients> floods[3];
    const char* attackers[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    for (int i = 0; i < 3; ++i) floods[i].emplace(attackers[i], port, 120);
    std::this_thread::sleep_for(3s);  // the floods take all they can get

    // A fourth address is answered, the chart drawn with its fonts.
    EXPECT_TRUE(GetFrom("127.0.0.4", port, "/").starts_with("HTTP/1.1 200"));
    const std::string chart = GetFrom("127.0.0.4", port, "/chart.png?view=24h");
    EXPECT_NE(chart.find("\r\n\r\n\x89PNG"), std::string::npos) << chart.substr(0, 200);

    // The light is saved 45 s after the start, under the flood.
    const fs::path light = places.program / "cxlight.png";
    const auto saveEnd = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(light) && std::chrono::steady_clock::now() < saveEnd) {
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(fs::exists(light)) << "no light saved";
    // The server takes the picture over just after the file is written.
    const std::string saved = places.program.Read("cxlight.png");
    std::string served;
    const auto serveEnd = std::chrono::steady_clock::now() + 30s;
    while (!(served = GetFrom("127.0.0.4", port, "/cxlight.png")).ends_with("\r\n\r\n" + saved) &&
           std::chrono::steady_clock::now() < serveEnd) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200")) << served.substr(0, 200);
    EXPECT_TRUE(served.ends_with("\r\n\r\n" + saved));
    for (auto& flood : floods) flood.reset();

    // Its text is there: the program line at its foot is drawn in two
    // colours (text and shadow) over the background.
    const test::tDecoded picture = test::DecodePng(saved);
    ASSERT_EQ(picture.width, 110);
    ASSERT_LT(picture.height, 500) << "the column was never measured: its text failed";
    std::set<tColour> foot;
    for (int y = picture.height - 16; y < picture.height - 2; ++y) {
        for (int x = 2; x < 80; ++x) foot.insert(picture.pixels[size_t(y * picture.width + x)]);
    }
    EXPECT_GE(foot.size(), 3u);
    for (const std::string& line : Events()) {
        EXPECT_EQ(line.find("without its fonts"), std::string::npos) << line;
        EXPECT_FALSE(line.starts_with("sil ") || line.starts_with("dl")) << line;
    }
    EXPECT_EQ(Run({"-close"}), 0);
    EXPECT_EQ(WaitExit(monitor), 0);
}

// A desktop session and an SSH login without pam_systemd have two runtime
// folders: both monitors ran on one settings folder, and the second start
// deleted the first one's event log. The second start is refused, and its
// -close reaches the monitor of that settings folder.
TEST_F(CalorixProgram, TwoMonitorsRunOnOneSettingsFolder) {
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n");
    const pid_t first = Start({"-debug"}, "first.txt");
    ASSERT_TRUE(WaitUntilRunning(first));
    ASSERT_TRUE(Contains(Events(), "Installed in"));

    test::tTempDir otherSession;
    const std::vector<std::string> other{"XDG_RUNTIME_DIR=" + otherSession.Path().string()};
    EXPECT_EQ(WaitExit(Start({"-debug"}, "second.txt", other), 60s), 0);
    EXPECT_EQ(::kill(first, 0), 0);
    EXPECT_TRUE(Contains(Events(), "Installed in")) << "the first monitor's event log is gone";
    EXPECT_FALSE(tInstanceLock::IsTaken("Calorix", otherSession.Dir() + "calorix"));

    EXPECT_EQ(Run({"-close"}, "close.txt", other), 0);
    EXPECT_EQ(WaitExit(first, 60s), 0);
    EXPECT_EQ(Events().back(), "Exiting");
}

// A runtime folder another user made first was refused, and every start then
// behaved as a second instance, silently. It is an error with a message.
TEST_F(CalorixProgram, RefusedRuntimeFolderLooksLikeASecondInstance) {
    test::tTempDir session;
    if (::geteuid() == 0) {
        fs::create_directory(session / "calorix");
        ASSERT_EQ(::chown((session / "calorix").c_str(), 65534, 65534), 0);
    } else {
        fs::create_directory(session / "elsewhere");
        fs::create_directory_symlink(session / "elsewhere", session / "calorix");
    }
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + session.Path().string()};
    const std::string message = "calorix: the runtime folder " + session.Dir() + "calorix";
    for (const char* word : {"-headless", "-close"}) {
        const std::string out = std::string(word + 1) + ".txt";
        EXPECT_EQ(WaitExit(Start({word}, out, env), 60s), 1) << word;
        EXPECT_NE(Output(out).find(message), std::string::npos) << Output(out);
    }
    EXPECT_FALSE(fs::exists(places.program / "CXEvents.txt"));
}

// As a user whose settings folder belongs to root the monitor ran, ended
// with 0 and kept nothing, without a word. A headless monitor says so and
// ends with an error.
TEST_F(CalorixProgram, UnwritableSettingsFolderLosesEverythingSilently) {
    std::vector<std::string> env = Environment({});
    test::tTempDir session;
    pid_t pid = -1;
    if (::geteuid() == 0) {
        // Root may write anywhere: the monitor runs as nobody, in a folder of root's.
        ASSERT_EQ(::chmod(places.program.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(session.Path().c_str(), 65534, 65534), 0);
        env = Environment(
            {"XDG_RUNTIME_DIR=" + session.Path().string(), "HOME=" + session.Path().string()});
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string program = (places.program / "calorix").string();
        const std::string out = (places.runtime / "nobody.txt").string();
        pid = ::fork();
        if (pid == 0) {
            // A peer group of its own, ended by the keeper with the test program.
            ::setpgid(0, 0);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                ::setuid(65534) != 0) {
                ::_exit(99);
            }
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-headless"),
                            nullptr};
            ::execve(argv[0], argv, envp.data());
            ::_exit(98);
        }
        test::KeepPeerGroup(pid);
        running.push_back(pid);
    } else {
        ASSERT_EQ(::chmod(places.program.Path().c_str(), 0555), 0);
        pid = Start({"-headless"}, "nobody.txt");
    }
    EXPECT_EQ(WaitExit(pid, 60s), 1);
    ::chmod(places.program.Path().c_str(), 0700);
    EXPECT_NE(Output("nobody.txt")
                  .find("calorix: the settings folder " + places.program.Dir() +
                        " cannot be written (Permission denied)"),
              std::string::npos)
        << Output("nobody.txt");
}

// Where the display's socket answered but the display could not be opened,
// the desktop program aborted (exit 134). The monitor runs headless instead.
TEST_F(CalorixProgram, DisplayThatCannotBeOpenedCrashesTheMonitor) {
    std::error_code code;
    const fs::path desktop = fs::path(CALORIX_BIN_DIR) / "calorix-desktop";
    fs::create_hard_link(desktop, places.program / "calorix-desktop", code);
    if (code) fs::copy_file(desktop, places.program / "calorix-desktop");
    places.program.Write("CXClient.ini",
                         "[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n");

    // An X server that wants a cookie the client does not have.
    places.runtime.Write("server.auth", test::CookieAuthority());
    std::optional<test::tVirtualDisplay> server;
    if (test::XvfbInstalled())
        server.emplace(
            std::vector<std::string>{"-auth", (places.runtime / "server.auth").string()});

    // A socket where WAYLAND_DISPLAY points that is no compositor: it takes
    // the connection and closes it.
    const test::tFakeWayland wayland((places.runtime / "wayland-fake").string(), [](int) {});
    struct tCase {
        const char* name;
        std::vector<std::string> env;
    };
    std::vector<tCase> cases = {
        {"wayland socket that is no compositor", {"WAYLAND_DISPLAY=wayland-fake"}},
        // Nothing listens there: the host cannot be reached.
        {"unreachable host", {"DISPLAY=127.0.0.1:" + std::to_string(test::FreePort() - 6000)}},
    };
    if (server && !server->Display().empty()) {
        cases.push_back(
            {"authorisation refused", {"DISPLAY=" + server->Display(), "XAUTHORITY=/dev/null"}});
    } else {
        ADD_FAILURE() << "Xvfb did not start";
    }
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string(c.name) + ".txt";
        const pid_t monitor = Start({"-debug"}, out, c.env);
        EXPECT_TRUE(WaitUntilRunning(monitor)) << Output(out);
        EXPECT_EQ(Run({"-close"}), 0);
        EXPECT_EQ(WaitExit(monitor, 60s), 0) << Output(out);
        EXPECT_NE(Output(out).find("running headless"), std::string::npos) << Output(out);
    }
}

}  // namespace
}  // namespace cx

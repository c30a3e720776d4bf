// cxservice as a program: its switches, the unit it installs through a
// recording systemctl, and the supervisor run in the console (-N) and as the
// service, around a stand-in monitor. The stand-in is this test program
// itself, started with "--fake-monitor <record file>": it listens as the
// monitor's main window, records what reaches it and ends on the close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/MessageBus.h"
#include "service/ServiceProcess.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> FileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(file).value_or(std::string()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stand-in monitor: records its start (pid, folder, whether systemd's
// notify socket reached it), each query and close, and its own orderly end.
[[noreturn]] void RunFakeMonitor(const std::string& record) {
    std::error_code ec;
    AppendLineToFile(record,
                     "start " + std::to_string(getpid()) + " " + fs::current_path(ec).string() +
                         " notify=" + (std::getenv("NOTIFY_SOCKET") != nullptr ? "1" : "0"));
    // Like the monitor, it takes SIGTERM as a request to end in order.
    static volatile sig_atomic_t terminated = 0;
    struct sigaction onTerm {};
    onTerm.sa_handler = [](int) { terminated = 1; };
    ::sigaction(SIGTERM, &onTerm, nullptr);
    bool closing = false;
    tWindowListener listener("TfrmCalorixMain", [&](const tWindowMessage& message) {
        if (message.msg == WM_QUERYENDSESSION) AppendLineToFile(record, "query");
        if (message.msg == WM_CLOSE) {
            AppendLineToFile(record, "close");
            closing = true;
        }
        return 1;
    });
    if (!listener.IsListening()) AppendLineToFile(record, "not listening");
    // A stand-in left behind by a failed test ends by itself.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!closing && terminated == 0 && std::chrono::steady_clock::now() < end) {
        listener.WaitAndProcess(200ms);
    }
    if (!closing && terminated != 0) AppendLineToFile(record, "term");
    AppendLineToFile(record, "exit");
    std::_Exit(0);
}

// Decides before the tests start whether this process is a stand-in monitor.
[[maybe_unused]] const bool kIsFakeMonitor = [] {
    const std::string commandLine = ReadWholeFile("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> args;
    for (size_t begin = 0; begin < commandLine.size();) {
        const size_t end = commandLine.find('\0', begin);
        args.push_back(commandLine.substr(begin, end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    if (args.size() >= 3 && args[1] == "--fake-monitor") RunFakeMonitor(args[2]);
    return false;
}();

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// A program folder with a copy of cxservice (the program finds its folder
// through its own executable), a folder to start it in, a private runtime
// folder for the message bus, and a recording systemctl first on PATH.
class tServiceWorld {
public:
    // `programFolder` names the program folder inside the world's folder.
    explicit tServiceWorld(std::string programFolder = "prog")
        : m_programFolder(std::move(programFolder)) {
        // The service runs only what nobody else can change: what the tests
        // write is root's alone (or the test user's), whatever umask they got.
        ::umask(022);
        fs::create_directories(Program());
        fs::create_directories(Here());
        fs::create_directories(m_dir / "bin");
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(fs::path(CALORIX_BIN_DIR) / "cxservice", Service());
    }

    fs::path Program() const { return m_dir / m_programFolder; }
    fs::path Here() const { return m_dir / "here"; }
    fs::path Runtime() const { return m_dir / "runtime"; }
    fs::path Service() const { return Program() / "cxservice"; }
    fs::path Record() const { return m_dir / "monitor.txt"; }
    fs::path SystemctlRecord() const { return m_dir / "systemctl.txt"; }
    fs::path Errors() const { return m_dir / "stderr.txt"; }
    fs::path Log() const { return Here() / "CXService.log"; }
    std::string Root() const { return (m_dir / "root").string(); }

    // An executable script `relative` below the program folder.
    void Script(const std::string& relative, const std::string& body) const {
        const fs::path file = Program() / relative;
        fs::create_directories(file.parent_path());
        m_dir.Write(fs::relative(file, m_dir.Path()).string(), "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }
    // A stand-in monitor started by the script `relative`.
    void FakeMonitor(const std::string& relative) const {
        Script(relative, "exec '" + SelfPath() + "' --fake-monitor '" + Record().string() + "'\n");
    }
    // systemctl records its arguments; it fails with exit code 3 for `failing`.
    void Systemctl(const std::string& failing = "none") const {
        const fs::path file = m_dir / "bin/systemctl";
        std::ofstream(file) << "#!/bin/sh\necho \"$*\" >> '" << SystemctlRecord().string()
                            << "'\n[ \"$1\" = " << failing << " ] && exit 3\nexit 0\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    std::unique_ptr<test::tProgramRun> Run(std::vector<std::string> args,
                                           std::map<std::string, std::string> variables = {}) {
        args.insert(args.begin(), Service().string());
        variables["XDG_RUNTIME_DIR"] = Runtime().string();
        variables["CALORIX_SYSTEMD_ROOT"] = Root();
        variables["PATH"] = (m_dir / "bin").string() + ":" + std::getenv("PATH");
        return std::make_unique<test::tProgramRun>(args, variables, Here(), Errors());
    }
    // Runs to its end (a few seconds at most); the exit code.
    int RunToEnd(std::vector<std::string> args) {
        auto run = Run(std::move(args));
        return run->WaitForExit(20s).value_or(-1);
    }

    std::string ErrorText() const { return ReadWholeFile(Errors()).value_or(std::string()); }
    std::vector<std::string> Monitor() const { return FileLines(Record()); }
    // The stand-in starts recorded so far: pid and folder.
    std::vector<std::pair<pid_t, std::string>> Starts() const {
        std::vector<std::pair<pid_t, std::string>> starts;
        for (const std::string& line : Monitor()) {
            std::istringstream in(line);
            std::string word;
            pid_t pid = 0;
            std::string folder;
            if (in >> word >> pid >> folder && word == "start") starts.emplace_back(pid, folder);
        }
        return starts;
    }

    fs::path Unit() const { return fs::path(Root()) / "etc/systemd/system/cxservice.service"; }

private:
    test::tTempDir m_dir;
    std::string m_programFolder;
};

// The file `name` in a folder of PATH, or an empty path.
fs::path ProgramInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path file = fs::path(folder) / name;
        if (!folder.empty() && ::access(file.c_str(), X_OK) == 0) return file;
    }
    return {};
}

TEST(ServiceProgram, BadSwitchesEndTheProgramWithTheirMessage) {
    tServiceWorld world;
    struct tCase {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const tCase cases[] = {
        {{"-X"}, 1, "Unknown switch -X"},
        {{"install"}, 1, "Invalid parameter install"},
        {{"-LN"}, 1, "Invalid parameter -LN"},
        {{"/q"}, 1, "Unknown switch /q"},
        {{"-s", "/S"}, 0, ""},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(world.RunToEnd(c.args), c.code) << c.args.front();
        if (c.message.empty()) {
            EXPECT_EQ(world.ErrorText(), "") << c.args.front();
        } else {
            EXPECT_EQ(world.ErrorText(),
                      "cxservice: " + c.message + "\nTry 'cxservice --help'.\n")
                << c.args.front();
        }
    }
    EXPECT_FALSE(fs::exists(world.Log()));
}

TEST(ServiceProgram, InstallAndRemoveTheUnitThroughSystemctl) {
    tServiceWorld world;
    world.Systemctl();
    const fs::path unit = fs::path(world.Root()) / "etc/systemd/system/cxservice.service";

    ASSERT_EQ(world.RunToEnd({"-L", "-I"}), 0) << world.ErrorText();
    EXPECT_EQ(FileLines(world.SystemctlRecord()),
              (std::vector<std::string>{"daemon-reload", "enable cxservice.service",
                                        "start cxservice.service"}));
    const std::vector<std::string> lines = FileLines(unit);
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The service itself starts without arguments: -L was for the install only.
    EXPECT_TRUE(has("ExecStart=" + world.Service().string()));
    EXPECT_TRUE(has("WorkingDirectory=" + world.Program().string()));
    EXPECT_TRUE(has("Type=notify"));
    EXPECT_TRUE(has("Restart=on-failure"));
    EXPECT_TRUE(has("KillMode=mixed"));
    EXPECT_TRUE(has("TimeoutStopSec=30"));
    EXPECT_TRUE(has("WantedBy=multi-user.target"));
    // The monitor run as root keeps its runtime folder in /run/calorix, which
    // belongs to the service and outlives its restarts.
    EXPECT_TRUE(has("RuntimeDirectory=calorix"));
    EXPECT_TRUE(has("RuntimeDirectoryMode=0700"));
    EXPECT_TRUE(has("RuntimeDirectoryPreserve=yes"));
    EXPECT_FALSE(fs::exists(world.Log())) << "the running service logs only when asked to";

    fs::remove(world.SystemctlRecord());
    ASSERT_EQ(world.RunToEnd({"-D"}), 0) << world.ErrorText();
    EXPECT_EQ(FileLines(world.SystemctlRecord()),
              (std::vector<std::string>{"stop cxservice.service", "disable cxservice.service",
                                        "daemon-reload"}));
    EXPECT_FALSE(fs::exists(unit));

    // Removing what is not installed, and a systemctl that refuses, are errors.
    EXPECT_EQ(world.RunToEnd({"-D"}), 1);
    EXPECT_EQ(world.ErrorText(),
              "cxservice: Error 2 : No such file or directory (" + unit.string() + ")\n");
    world.Systemctl("enable");
    fs::remove(world.SystemctlRecord());
    EXPECT_EQ(world.RunToEnd({"-I"}), 1);
    EXPECT_EQ(world.ErrorText(),
              "cxservice: Error 3 : systemctl enable cxservice.service failed\n");
    EXPECT_EQ(FileLines(world.SystemctlRecord()),
              (std::vector<std::string>{"daemon-reload", "enable cxservice.service"}))
        << "no start after a failed enable";
}

// The unit names the program in its command line and its folder as the
// working folder; systemd refuses some characters in a program's path and
// drops the blanks at a value's end. Each folder either gets a unit that
// systemd accepts or is refused before anything is written or enabled.
TEST(ServiceProgram, TheUnitForAnOddProgramFolderPassesSystemdVerifyOrIsRefused) {
    const fs::path analyze = ProgramInPath("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    struct tCase {
        std::string folder;
        bool installs;
    };
    const tCase cases[] = {
        {"my programs", true}, {"100%", true},
        {"%n%%", true},        {"$HOME", true},
        {"a${x}b$$", true},    {"semi;colon", true},
        {"say \"hi\"", false}, {"back\\slash", false},
        {"it's", false},       {"ends in a blank ", false},
    };
    for (const tCase& c : cases) {
        tServiceWorld world(c.folder);
        world.Systemctl();
        const int code = world.RunToEnd({"-I"});
        if (!c.installs) {
            EXPECT_EQ(code, 1) << c.folder;
            EXPECT_NE(world.ErrorText().find(world.Program().string()), std::string::npos)
                << c.folder << ": " << world.ErrorText();
            EXPECT_FALSE(fs::exists(world.Unit())) << c.folder;
            EXPECT_FALSE(fs::exists(world.SystemctlRecord())) << c.folder;
            continue;
        }
        ASSERT_EQ(code, 0) << c.folder << ": " << world.ErrorText();
        auto verify = std::make_unique<test::tProgramRun>(
            std::vector<std::string>{analyze.string(), "verify", world.Unit().string()},
            std::map<std::string, std::string>{}, world.Here(), world.Errors());
        EXPECT_EQ(verify->WaitForExit(60s), 0)
            << c.folder << ": " << world.ErrorText() << ReadWholeFile(world.Unit()).value_or("");
    }
}

// The unit runs the list's lines as root: -I refuses, before anything is
// written or enabled, when another user could change the program, a folder
// on its way or the list.
TEST(ServiceProgram, InstallRefusesAProgramOrListAnotherUserCouldChange) {
    struct tCase {
        const char* name;
        bool needsRoot;
        // Opens one thing to other users; the path the refusal must name.
        std::function<fs::path(const tServiceWorld&)> open;
    };
    const tCase cases[] = {
        {"program folder writable by all", false,
         [](const tServiceWorld& world) {
             fs::permissions(world.Program(), fs::perms::all);
             return world.Program();
         }},
        {"list writable by all", false,
         [](const tServiceWorld& world) {
             const fs::path list = world.Program() / "CXService.ini";
             std::ofstream(list) << "./calorix\n";
             fs::permissions(list, fs::perms::all);
             return list;
         }},
        {"folder above another user's", true,
         [](const tServiceWorld& world) {
             const fs::path above = world.Program().parent_path();
             EXPECT_EQ(::chown(above.c_str(), 65534, 65534), 0);
             return above;
         }},
    };
    for (const tCase& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        tServiceWorld world;
        world.Systemctl();
        const fs::path named = c.open(world);
        EXPECT_EQ(world.RunToEnd({"-I"}), 1) << c.name;
        EXPECT_NE(world.ErrorText().find("Refusing to install the service: " + named.string()),
                  std::string::npos)
            << c.name << ": " << world.ErrorText();
        EXPECT_FALSE(fs::exists(world.Unit())) << c.name;
        EXPECT_FALSE(fs::exists(world.SystemctlRecord())) << c.name;
    }
}

// Where the package's hardened unit is installed, a cxservice unit would run
// a second monitor as root beside it: -I refuses, pointing to the packaged
// service, before anything is written or enabled.
TEST(ServiceProgram, InstallRefusesWhereThePackagedUnitIsInstalled) {
    for (const std::string folder : {"lib/systemd/system", "usr/lib/systemd/system"}) {
        tServiceWorld world;
        world.Systemctl();
        const fs::path packaged = fs::path(world.Root()) / folder / "calorix.service";
        fs::create_directories(packaged.parent_path());
        std::ofstream(packaged) << "[Service]\nExecStart=/usr/bin/calorix --headless\n";
        EXPECT_EQ(world.RunToEnd({"-I"}), 1) << folder;
        const std::string errors = world.ErrorText();
        EXPECT_TRUE(errors.starts_with("cxservice: ")) << errors;
        EXPECT_NE(errors.find(packaged.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find("systemctl enable --now calorix"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(world.Unit())) << folder;
        EXPECT_FALSE(fs::exists(world.SystemctlRecord())) << folder;
    }
}

// The running service checks the list and each program before every start:
// a program others could change never runs, and once the list itself is open
// to others nothing of it is started again. Each refusal is logged.
TEST(ServiceProgram, TheServiceStartsNothingAnotherUserCouldChange) {
    tServiceWorld world;
    world.Script("ok.sh", "echo $$ >> ok.pids\nexec sleep 60\n");
    world.Script("open.sh", "echo ran > open.ran\nexec sleep 60\n");
    fs::permissions(world.Program() / "open.sh", fs::perms::all);
    const fs::path list = world.Program() / "CXService.ini";
    std::ofstream(list) << "./ok.sh\n./open.sh\n";
    auto service = world.Run({"-L", "-N"});
    const auto okStarts = [&] { return FileLines(world.Program() / "ok.pids"); };
    const auto logGets = [&](const std::string& line) {
        return test::WaitUntil(
            [&] {
                const std::vector<std::string> log = FileLines(world.Log());
                return std::find(log.begin(), log.end(), line) != log.end();
            },
            60s);
    };
    const std::string openRefused =
        "\"./open.sh\" not started: " + (world.Program() / "open.sh").string() +
        " can be written by every user";
    ASSERT_TRUE(test::WaitUntil([&] { return okStarts().size() == 1; }, 60s)) << world.ErrorText();
    ASSERT_TRUE(logGets(openRefused)) << world.ErrorText();
    EXPECT_NE(world.ErrorText().find("cxservice: " + openRefused + "\n"), std::string::npos);

    fs::permissions(list, fs::perms::all);
    ::kill(std::atoi(okStarts().front().c_str()), SIGKILL);
    EXPECT_TRUE(
        logGets("\"./ok.sh\" not started: " + list.string() + " can be written by every user"))
        << world.ErrorText();
    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(20s), 0);
    EXPECT_EQ(okStarts().size(), 1u);
    EXPECT_FALSE(fs::exists(world.Program() / "open.ran"));
}

// Without a list file the monitor beside the program runs, in the program's
// folder; killed by hand it is back within about six seconds; a pause and
// then a stop close it in order.
TEST(ServiceProgram, ConsoleRunKeepsTheMonitorBesideItRunningAndClosesItInOrder) {
    tServiceWorld world;
    world.FakeMonitor("calorix");
    auto service = world.Run({"-L", "-N"});

    ASSERT_TRUE(test::WaitUntil([&] { return world.Starts().size() == 1; }, 60s))
        << world.ErrorText();
    EXPECT_EQ(world.Starts()[0].second, world.Program().string());

    // The next check comes within 5 s and the start 1 s after it (a busy
    // machine may take longer; a restart that never comes fails).
    ::kill(world.Starts()[0].first, SIGKILL);
    ASSERT_TRUE(test::WaitUntil([&] { return world.Starts().size() == 2; }, 30s));
    const pid_t second = world.Starts()[1].first;
    EXPECT_NE(second, world.Starts()[0].first);

    service->Signal(SIGUSR1);
    ASSERT_TRUE(test::WaitUntil([&] { return FileLines(world.Log()).size() == 3; }, 60s));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(60s), 0);
    // The stand-in answered the query, closed on the close and ended by
    // itself: nothing had to be killed.
    const std::vector<std::string> monitor = world.Monitor();
    ASSERT_GE(monitor.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(monitor.end() - 3, monitor.end()),
              (std::vector<std::string>{"query", "close", "exit"}));
    EXPECT_EQ(::kill(second, 0), -1);
    EXPECT_EQ(FileLines(world.Log()),
              (std::vector<std::string>{"Service Main Here", "Control request received 00000002",
                                        "Control request received 00000006",
                                        "Control request received 00000003"}));
}

// Stopping asks each program of the list to close with SIGTERM to its process
// group before the grace: one that traps it saves its work and ends by
// itself; one that ignores it is killed once the grace is over.
TEST(ServiceProgram, StopSendsTermToEveryProgramBeforeKillingWhatIsLeft) {
    tServiceWorld world;
    world.Script("saver.sh",
                 "trap 'echo saved > saved; exit 0' TERM\necho $$ > saver.pid\n"
                 "while :; do sleep 0.1; done\n");
    world.Script("deaf.sh", "trap '' TERM\necho $$ > deaf.pid\nwhile :; do sleep 0.1; done\n");
    std::ofstream(world.Program() / "CXService.ini") << "./saver.sh\n./deaf.sh\n";
    const auto pidOf = [&](const char* file) {
        return std::atoi(ReadWholeFile(world.Program() / file).value_or("0").c_str());
    };
    auto service = world.Run({"-N"});
    ASSERT_TRUE(
        test::WaitUntil([&] { return pidOf("saver.pid") > 0 && pidOf("deaf.pid") > 0; }, 60s))
        << world.ErrorText();

    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(20s), 0);
    EXPECT_EQ(ReadWholeFile(world.Program() / "saved").value_or("never asked"), "saved\n");
    EXPECT_EQ(::kill(pidOf("deaf.pid"), 0), -1) << "what ignores the request is killed";
}

// Each program of the list runs in the folder of its program word; a blank
// line beside it does no harm; without -L nothing is logged.
TEST(ServiceProgram, ListFileProgramsRunInTheirOwnFolder) {
    tServiceWorld world;
    world.FakeMonitor("sub/monitor.sh");
    std::ofstream(world.Program() / "CXService.ini") << "\nsub/monitor.sh\n";
    auto service = world.Run({"-N"});
    ASSERT_TRUE(test::WaitUntil([&] { return world.Starts().size() == 1; }, 60s))
        << world.ErrorText();
    EXPECT_EQ(world.Starts()[0].second, (world.Program() / "sub").string());
    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(60s), 0);
    EXPECT_EQ(world.Monitor().back(), "exit");
    EXPECT_FALSE(fs::exists(world.Log()));
}

// Run as the service: systemd hears when it is ready and when it stops; the
// log follows the start parameter; the monitor does not get the notify socket.
TEST(ServiceProgram, AsTheServiceItTellsSystemdWhenReadyAndWhenStopping) {
    tServiceWorld world;
    world.FakeMonitor("calorix");
    test::tTempDir socketDir;
    const std::string socketPath = (socketDir / "notify").string();
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notify, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto receive = [&] {
        std::string text;
        test::WaitUntil(
            [&] {
                char buffer[512];
                const ssize_t got = ::recv(notify, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) text.assign(buffer, static_cast<size_t>(got));
                return got > 0;
            },
            60s);
        return text;
    };

    auto service = world.Run({}, {{"NOTIFY_SOCKET", socketPath}, {"CXSERVICE_PARAMETERS", "/l"}});
    EXPECT_EQ(receive(), "READY=1\nSTATUS=Running");
    ASSERT_TRUE(test::WaitUntil([&] { return world.Starts().size() == 1; }, 60s));
    EXPECT_EQ(world.Monitor().front().substr(world.Monitor().front().size() - 8), "notify=0");
    service->Signal(SIGTERM);
    EXPECT_EQ(receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(service->WaitForExit(60s), 0);
    EXPECT_EQ(world.Monitor().back(), "exit");
    EXPECT_EQ(FileLines(world.Log()),
              (std::vector<std::string>{"Service Main Here", "Control request received 00000002",
                                        "Control request received 00000003"}));
    ::close(notify);
}

}  // namespace
}  // namespace cx

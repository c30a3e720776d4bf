#include "service/ChildPrograms.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Processes.h"

extern char** environ;

namespace cx {

namespace {

constexpr std::chrono::milliseconds kSendTimeout{5000};

// The session a process belongs to, or 0 when it cannot be read. The fields
// after the command name (which may hold blanks and parentheses) are: state,
// parent, process group, session.
pid_t SessionOf(pid_t pid) {
    const std::optional<std::string> stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    const size_t close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) !=
        4) {
        return 0;
    }
    return session;
}

// The process id in a window's socket name "<class>.<pid>" or "<class>.<pid>-<n>".
pid_t WindowOwner(const std::string& socketPath) {
    const std::string name = std::filesystem::path(socketPath).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    const long pid = std::strtol(name.c_str() + dot + 1, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// The environment of a supervised program: ours without systemd's notify
// socket, which is the service's alone.
std::vector<char*> ChildEnvironment() {
    std::vector<char*> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "NOTIFY_SOCKET=", 14) == 0) continue;
        variables.push_back(*variable);
    }
    variables.push_back(nullptr);
    return variables;
}

}  // namespace

std::string CommandWorkingDirectory(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const size_t slash = words.front().rfind('/');
    if (slash == std::string::npos) return {};
    return words.front().substr(0, slash + 1);
}

tChildPrograms::tChildPrograms(const IClock& clock, std::string runtimeFolder)
    : m_clock(clock), m_bus(std::move(runtimeFolder)), m_exits(clock) {}

pid_t tChildPrograms::Start(const std::string& commandLine) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return 0;
    const std::string workingDir = CommandWorkingDirectory(words);
    // The program changes folder before it is executed, so a relative
    // program path is made absolute against ours first.
    if (!workingDir.empty()) {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::absolute(words.front(), ec);
        if (ec) return 0;
        words.front() = program.string();
    }
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<char*> variables = ChildEnvironment();

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0) return 0;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return 0;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // The service blocks the signals it takes as controls; the program must
    // get them with their default meaning.
    bool ready =
        posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSID) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    if (ready && !workingDir.empty()) {
        ready = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str()) == 0;
    }
    pid_t pid = 0;
    const int error =
        ready ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), variables.data())
              : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return 0;
    m_exits.Watch(pid);
    return pid;
}

bool tChildPrograms::IsRunning(pid_t pid) {
    if (pid <= 0) return false;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    return got == 0;
}

uint64_t tChildPrograms::EndedAtMs(pid_t pid) {
    // An end the watch has not seen yet happened just now.
    return m_exits.TakeEnd(pid).value_or(m_clock.MonotonicMilliseconds());
}

void tChildPrograms::AskToClose(pid_t pid) {
    // A send reaches the oldest window of the class, so it is sent only when
    // that window is this program's (or one its session started): another
    // monitor of the machine is never asked to end.
    const auto ownWindow = [&] {
        const std::optional<std::string> window = m_bus.FindWindow(kMonitorWindowClass);
        if (!window) return false;
        const pid_t owner = WindowOwner(*window);
        return owner == pid || SessionOf(owner) == pid;
    };
    if (ownWindow()) {
        m_bus.SendMessage(kMonitorWindowClass, {WM_QUERYENDSESSION, 0, 0}, kSendTimeout);
        // The query normally ends the monitor; the close is for a window still there.
        if (ownWindow()) m_bus.SendMessage(kMonitorWindowClass, {WM_CLOSE, 0, 0}, kSendTimeout);
    }
    // Every program, and whatever it started in its group, is asked the way
    // Linux asks: SIGTERM, which a program may trap to save its work. The
    // monitor takes it as one more request to end in order.
    ::kill(-pid, SIGTERM);
}

void tChildPrograms::Kill(pid_t pid) {
    if (pid <= 0) return;
    // The program leads its own process group, so this ends what it started too.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_exits.TakeEnd(pid);
}

}  // namespace cx

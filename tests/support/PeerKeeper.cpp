#include "support/PeerKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

extern char** environ;

namespace cx::test {
namespace {

// One word from the test program to the keeper: a group to end with it.
// The leader's start time tells the group apart from a later process that
// got the same id.
struct tKeeperMessage {
    int32_t group;
    uint64_t startTime;
};
static_assert(sizeof(tKeeperMessage) <= PIPE_BUF, "one write, one message");

// Field 22 of /proc/PID/stat (the start time in clock ticks), 0 when the
// process is gone. Plain system calls only: the keeper runs it between fork
// and exit of a program that has threads.
uint64_t StartTime(pid_t pid) {
    char path[40] = "/proc/";
    char digits[16];
    int n = 0;
    for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10) digits[n++] = char('0' + rest % 10);
    size_t at = 6;
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    // The name in parentheses may hold blanks: count fields after its end.
    ssize_t i = got - 1;
    while (i > 0 && text[i] != ')') --i;
    int field = 2;
    uint64_t value = 0;
    for (++i; i < got; ++i) {
        if (text[i] == ' ') {
            if (field == 22) return value;
            ++field;
            value = 0;
        } else if (field == 22 && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + uint64_t(text[i] - '0');
        }
    }
    return field == 22 ? value : 0;
}

void Pause(long milliseconds) {
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool GroupAlive(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// The keeper: waits for the test program to end, then ends every group it
// was told of, politely first (so a peer cleans up after itself, an FTP
// server's user is removed) and by force after five seconds.
[[noreturn]] void KeeperMain(int commands, int parent) {
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(signal, SIG_IGN);
    // A group of its own, so a signal to the test's group does not end the
    // keeper before it has done its work.
    ::setpgid(0, 0);
    // Out of the way first, so placing one cannot overwrite the other.
    commands = ::fcntl(commands, F_DUPFD, 100);
    parent = ::fcntl(parent, F_DUPFD, 100);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::dup2(commands, 3);
    ::dup2(parent, 4);
    ::syscall(SYS_close_range, 5u, ~0u, 0u);

    static pid_t groups[8192];
    static uint64_t starts[8192];
    int count = 0;
    for (;;) {
        pollfd watch[2] = {{3, POLLIN, 0}, {4, POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Words still in the pipe are read first: the test program may
        // have ended right after telling of its last peer.
        if (watch[0].revents == 0) {
            if (watch[1].revents == 0) continue;
            ::fcntl(3, F_SETFL, O_NONBLOCK);  // the test program has ended
            watch[0].revents = POLLIN;
        }
        tKeeperMessage message{};
        const ssize_t got = ::read(3, &message, sizeof message);
        if (got < 0 && errno == EINTR) continue;
        if (got != sizeof message) break;  // every writer gone, or nothing left
        if (count < int(sizeof groups / sizeof *groups)) {
            groups[count] = message.group;
            starts[count++] = message.startTime;
        }
    }
    // A leader that still runs under its id is ours only with its own start
    // time; a group whose leader has ended keeps its id reserved.
    for (int i = 0; i < count; ++i) {
        const uint64_t now = StartTime(groups[i]);
        if (now != 0 && now != starts[i]) groups[i] = 0;
        if (groups[i] > 0) ::kill(-groups[i], SIGTERM);
    }
    for (int waited = 0; waited < 5000; waited += 50) {
        bool any = false;
        for (int i = 0; i < count; ++i) any = any || (groups[i] > 0 && GroupAlive(groups[i]));
        if (!any) ::_exit(0);
        Pause(50);
    }
    for (int i = 0; i < count; ++i) {
        if (groups[i] > 0) ::kill(-groups[i], SIGKILL);
    }
    ::_exit(0);
}

const pid_t g_testProgram = ::getpid();
std::mutex g_lock;
int g_commands = -1;
pid_t g_keeper = -1;

// Starts the keeper once; the write end of its pipe, or -1.
int Keeper() {
    if (g_commands >= 0) return g_commands;
    const pid_t self = ::getpid();
    const int parent = int(::syscall(SYS_pidfd_open, self, 0));
    int fds[2];
    if (parent < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        if (parent >= 0) ::close(parent);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[1]);
        KeeperMain(fds[0], parent);
    }
    ::close(fds[0]);
    ::close(parent);
    if (child < 0) {
        ::close(fds[1]);
        return -1;
    }
    g_keeper = child;
    g_commands = fds[1];
    return g_commands;
}

void Tell(pid_t group) {
    std::lock_guard lock(g_lock);
    const int fd = Keeper();
    if (fd < 0 || group <= 0) return;
    const tKeeperMessage message{int32_t(group), StartTime(group)};
    ssize_t written;
    do {
        written = ::write(fd, &message, sizeof message);
    } while (written < 0 && errno == EINTR);
}

}  // namespace

pid_t SpawnPeer(const tPeerStart& start, std::string* error) {
    if (start.words.empty()) {
        if (error) *error = "no program to start";
        return -1;
    }
    std::vector<std::string> words = start.words;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = start.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (start.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, start.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (start.errorsToTest) {
        // fd 2 is inherited as it is.
    } else if (start.errorFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, start.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    for (const auto& [ours, theirs] : start.fds) {
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    }
    if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own group, so the keeper ends it with everything it starts; no
    // signal blocked that a test thread happened to block.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    // The keeper runs before the peer does, so no peer is ever unwatched.
    {
        std::lock_guard lock(g_lock);
        Keeper();
    }
    pid_t pid = -1;
    char** env = start.environment ? envp.data() : environ;
    const int rc = start.words[0].find('/') == std::string::npos
                       ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env)
                       : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = start.words[0] + ": " + std::strerror(rc);
        return -1;
    }
    Tell(pid);
    return pid;
}

void KeepPeerGroup(pid_t group) { Tell(group); }

void DieWithTestProgram() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != g_testProgram) ::_exit(127);
}

pid_t PeerKeeperPid() {
    std::lock_guard lock(g_lock);
    Keeper();
    return g_keeper;
}

}  // namespace cx::test

#include "readings/BlockWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "readings/SharedBlockWatch.h"
#include "readings/SystemFiles.h"

namespace cx {

namespace {

// Field 22 of /proc/PID/stat is the start time; the fields after the command
// name begin with field 3, the state.
constexpr size_t kStartTimeAfterState = 22 - 3;

// A pidfd for the process, -1 where the kernel has none (before 5.3) or
// refuses it.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The process's state and start time from its stat file; nothing when the
// process is gone.
std::optional<tProcessStat> ReadProcessStat(const std::string& statPath) {
    std::string text;
    if (!ReadSystemFile(statPath, text)) return std::nullopt;
    return ParseProcessStat(text);
}

// A process that has ended, or whose id names another process now.
bool EndedOrOther(const std::optional<tProcessStat>& stat, uint64_t startTime) {
    return !stat || stat->startTime != startTime || stat->state == 'Z' || stat->state == 'X';
}

// Whether the process's open file `name` (in its fd folder) was opened for
// writing, as its fdinfo's "flags:" (octal) tell. One that cannot be told
// counts as not.
bool OpenForWriting(int processDir, const char* name) {
    const std::string path = std::string("fdinfo/") + name;
    const int fd = openat(processDir, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return false;
    text[length] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (flags == nullptr) return false;
    const unsigned long mode = std::strtoul(flags + 6, nullptr, 8) & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

// Whether one of the process's open files is the block, opened for writing.
bool HoldsOpenForWriting(int processDir, const tBlockIdentity& block) {
    const int fdDir = openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) return false;
    DIR* dir = fdopendir(fdDir);
    if (dir == nullptr) {
        close(fdDir);
        return false;
    }
    bool held = false;
    char target[4096];
    const std::string folder = std::string(kSharedMemoryFolder) + "/";
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // Only a file of the shared-memory folder is looked at more closely:
        // a look at the file itself may wait on its file system (a network
        // share that hangs), the link's text never does.
        const ssize_t length = readlinkat(fdDir, entry->d_name, target, sizeof target);
        if (length <= 0 ||
            std::string_view(target, size_t(length)).substr(0, folder.size()) != folder)
            continue;
        // The link leads to the open file itself, not just to its name.
        struct stat info {};
        if (fstatat(fdDir, entry->d_name, &info, 0) == 0 && info.st_ino == block.inode &&
            info.st_dev == block.device && OpenForWriting(processDir, entry->d_name)) {
            held = true;
            break;
        }
    }
    closedir(dir);
    return held;
}

// Whether one of the process's mappings is of the block and may be written.
// A line of the maps file is "range perms offset major:minor inode path".
bool HoldsMappedForWriting(int processDir, const tBlockIdentity& block) {
    const int fd = openat(processDir, "maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    bool held = false;
    char* line = nullptr;
    size_t capacity = 0;
    while (!held && getline(&line, &capacity, file) > 0) {
        char perms[5] = {};
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        held = std::sscanf(line, "%*s %4s %*s %x:%x %llu", perms, &major, &minor, &inode) == 4 &&
               perms[1] == 'w' && inode == block.inode && makedev(major, minor) == block.device;
    }
    std::free(line);
    std::fclose(file);
    return held;
}

}  // namespace

std::optional<tProcessStat> ParseProcessStat(std::string_view text) {
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    tProcessStat stat;
    for (size_t field = 0; field <= kStartTimeAfterState; ++field) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        const std::string_view value = rest.substr(0, rest.find_first_of(" \n"));
        rest.remove_prefix(value.size());
        if (field == 0) {
            if (value.size() != 1) return std::nullopt;
            stat.state = value[0];
        } else if (field == kStartTimeAfterState) {
            int64_t start = 0;
            if (!ParseInteger(value, start) || start < 0) return std::nullopt;
            stat.startTime = static_cast<uint64_t>(start);
        }
    }
    return stat;
}

tProcessWatch::tProcessWatch(std::string statPath, pid_t pid, uint64_t startTime, int pidfd)
    : m_statPath(std::move(statPath)), m_pid(pid), m_startTime(startTime), m_pidfd(pidfd) {}

std::optional<tProcessWatch> tProcessWatch::Of(const std::string& procFolder, pid_t pid,
                                               uint64_t startTime) {
    std::string statPath = procFolder + "/" + std::to_string(pid) + "/stat";
    // The pidfd first, the start time after: a pidfd taken for a process
    // that then shows the expected start time is that process's.
    const int pidfd = procFolder == "/proc" ? OpenPidfd(pid) : -1;
    tProcessWatch watch(std::move(statPath), pid, startTime, pidfd);
    if (EndedOrOther(ReadProcessStat(watch.m_statPath), startTime)) return std::nullopt;
    return watch;
}

std::optional<tProcessWatch> tProcessWatch::Of(const std::string& procFolder, pid_t pid) {
    const std::optional<tProcessStat> stat =
        ReadProcessStat(procFolder + "/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    return Of(procFolder, pid, stat->startTime);
}

tProcessWatch::tProcessWatch(tProcessWatch&& other) noexcept
    : m_statPath(std::move(other.m_statPath)),
      m_pid(other.m_pid),
      m_startTime(other.m_startTime),
      m_pidfd(std::exchange(other.m_pidfd, -1)) {}

tProcessWatch& tProcessWatch::operator=(tProcessWatch&& other) noexcept {
    if (this != &other) {
        if (m_pidfd >= 0) close(m_pidfd);
        m_statPath = std::move(other.m_statPath);
        m_pid = other.m_pid;
        m_startTime = other.m_startTime;
        m_pidfd = std::exchange(other.m_pidfd, -1);
    }
    return *this;
}

tProcessWatch::~tProcessWatch() {
    if (m_pidfd >= 0) close(m_pidfd);
}

bool tProcessWatch::Ended() const {
    if (m_pidfd >= 0) {
        // A pidfd becomes readable when its process has ended.
        pollfd ask{m_pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&ask, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready != 0;  // an error leaves nothing to tell the process is alive
    }
    return EndedOrOther(ReadProcessStat(m_statPath), m_startTime);
}

std::vector<tProcessWatch> FindBlockWriters(const std::string& procFolder,
                                            const tBlockIdentity& block) {
    std::vector<tProcessWatch> writers;
    // Another user's open files and mappings are shown to root alone.
    const uid_t self = geteuid();
    if (self != 0 && block.owner != self) return writers;
    DIR* dir = opendir(procFolder.c_str());
    if (dir == nullptr) return writers;
    const pid_t own = getpid();
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == own) continue;
        // A process folder belongs to the user the process runs as.
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || info.st_uid != block.owner)
            continue;
        const int processDir =
            openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processDir < 0) continue;
        // The start time before the look, so that the watch is of the process
        // that was looked into, not of a later one with its id.
        const std::optional<tProcessStat> stat =
            ReadProcessStat(procFolder + "/" + entry->d_name + "/stat");
        const bool holds = stat && (HoldsOpenForWriting(processDir, block) ||
                                    HoldsMappedForWriting(processDir, block));
        close(processDir);
        if (!holds) continue;
        if (std::optional<tProcessWatch> watch =
                tProcessWatch::Of(procFolder, static_cast<pid_t>(pid), stat->startTime)) {
            writers.push_back(std::move(*watch));
            if (writers.size() == kMaximumWriters) break;
        }
    }
    closedir(dir);
    return writers;
}

}  // namespace cx

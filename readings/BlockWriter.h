#pragma once
// The program that writes a shared-memory block, found once and then watched
// until it ends. No block names its writer: none of the layouts read carries
// a process id or a lock, and the value block is made by the monitor itself
// and written by any program of the user. So the writer is whichever other
// process holds the block open for writing or mapped writable, as a
// publisher holds its block while it runs. Readers (the passes of this
// system's other programs among them) hold their blocks read-only.
//
// Looking for it means reading the open files and mappings of processes, so
// it is done once per writer: the processes found are then watched through a
// pidfd (poll tells when one has ended: one system call per pass, however
// many processes run), or, where the kernel has no pidfd, through their
// process id and start time in /proc/PID/stat.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

// The block a writer is looked for: the user that owns it and the file
// itself (device and inode), which the open files and the mappings of a
// process name whatever path they show it under.
struct tBlockIdentity {
    uid_t owner = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// The state and start time (clock ticks after boot) in the text of a
// /proc/PID/stat file; nothing when the text is not of that form. The
// command name before them may hold blanks and parentheses.
struct tProcessStat {
    char state = 0;
    uint64_t startTime = 0;
};
std::optional<tProcessStat> ParseProcessStat(std::string_view text);

// One process watched until it ends. Move-only; closes its pidfd.
class tProcessWatch {
public:
    // Watches the process `pid` of `procFolder` ("/proc" on a real machine)
    // whose start time is `startTime`; nothing when that process has ended
    // already (its id now names another one, or none). A pidfd is used where
    // `procFolder` is the kernel's own and the kernel has them.
    static std::optional<tProcessWatch> Of(const std::string& procFolder, pid_t pid,
                                           uint64_t startTime);
    // The same for a process whose start time is read now.
    static std::optional<tProcessWatch> Of(const std::string& procFolder, pid_t pid);

    tProcessWatch(tProcessWatch&& other) noexcept;
    tProcessWatch& operator=(tProcessWatch&& other) noexcept;
    tProcessWatch(const tProcessWatch&) = delete;
    tProcessWatch& operator=(const tProcessWatch&) = delete;
    ~tProcessWatch();

    // True once the process has ended (a zombie has ended).
    bool Ended() const;
    pid_t Pid() const { return m_pid; }
    bool HasPidfd() const { return m_pidfd >= 0; }

private:
    tProcessWatch(std::string statPath, pid_t pid, uint64_t startTime, int pidfd);

    std::string m_statPath;  // used only without a pidfd
    pid_t m_pid = 0;
    uint64_t m_startTime = 0;
    int m_pidfd = -1;
};

// The processes other than this one that hold `block` open for writing or
// mapped writable, under `procFolder`, at most kMaximumWriters of them. Only
// processes of the block's owner are looked into: a publisher makes its
// block as the user it runs as, and the value block is open to its owner
// alone. None, without looking, where this user may not look into the
// owner's processes (another user's block, unless this process runs as
// root): a writer that cannot be seen is not known to be alive.
inline constexpr size_t kMaximumWriters = 16;
std::vector<tProcessWatch> FindBlockWriters(const std::string& procFolder,
                                            const tBlockIdentity& block);

// How the writer of a block is looked for: FindBlockWriters on the real
// machine, something else in tests.
using tWriterSearch = std::function<std::vector<tProcessWatch>(const tBlockIdentity& block)>;

}  // namespace cx

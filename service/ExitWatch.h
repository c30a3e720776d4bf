#pragma once
// The moment each supervised program ends. The supervisor looks at its
// programs only every few seconds; how long a run lasted is counted from the
// program's start to its real end, which a thread of this watch notes as it
// happens (through a process descriptor per program).
#include <sys/types.h>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Clock.h"

namespace cx {

class tExitWatch {
public:
    explicit tExitWatch(const IClock& clock);
    ~tExitWatch();
    tExitWatch(const tExitWatch&) = delete;
    tExitWatch& operator=(const tExitWatch&) = delete;

    // Starts watching a child that has not been reaped yet.
    void Watch(pid_t pid);
    // When the watched child ended, on the clock's monotonic milliseconds, or
    // nothing when its end has not been seen (or it was not watched). Either
    // way the child is watched no longer.
    std::optional<uint64_t> TakeEnd(pid_t pid);

private:
    struct tWatched {
        pid_t pid;
        int pidFd;
        std::optional<uint64_t> endedMs;
    };

    void WatchLoop();

    const IClock& m_clock;
    int m_epoll = -1;
    int m_stop = -1;
    std::mutex m_mutex;
    // Keyed by a serial number, never reused, so that an event that arrives
    // for a child already forgotten finds nothing.
    std::map<uint64_t, tWatched> m_watched;
    uint64_t m_lastSerial = 0;
    std::thread m_thread;
};

}  // namespace cx

#include "service/ExitWatch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

namespace cx {

namespace {

// The event number of the stop; every watched child has a serial above it.
constexpr uint64_t kStopEvent = 0;

// A descriptor of the process, readable once it has ended. Called through
// the system call itself: the C library's declaration of it cannot be linked
// from C++ in every release.
int OpenProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

tExitWatch::tExitWatch(const IClock& clock) : m_clock(clock) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_epoll < 0 || m_stop < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kStopEvent;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stop, &event) != 0) return;
    m_thread = std::thread([this] { WatchLoop(); });
}

tExitWatch::~tExitWatch() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    for (const auto& [serial, watched] : m_watched) ::close(watched.pidFd);
    if (m_stop >= 0) ::close(m_stop);
    if (m_epoll >= 0) ::close(m_epoll);
}

void tExitWatch::Watch(pid_t pid) {
    // Without a thread (or without process descriptors, before Linux 5.3)
    // nothing is watched: the end is then taken as the moment it is found.
    if (!m_thread.joinable()) return;
    const int pidFd = OpenProcessDescriptor(pid);
    if (pidFd < 0) return;
    std::lock_guard lock(m_mutex);
    const uint64_t serial = ++m_lastSerial;
    epoll_event event{};
    // One event per child: a process descriptor stays readable once it ended.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = serial;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, pidFd, &event) != 0) {
        ::close(pidFd);
        return;
    }
    m_watched[serial] = {pid, pidFd, std::nullopt};
}

std::optional<uint64_t> tExitWatch::TakeEnd(pid_t pid) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
        if (it->second.pid != pid) continue;
        const std::optional<uint64_t> ended = it->second.endedMs;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.pidFd, nullptr);
        ::close(it->second.pidFd);
        m_watched.erase(it);
        return ended;
    }
    return std::nullopt;
}

void tExitWatch::WatchLoop() {
    for (;;) {
        epoll_event events[8];
        const int count = ::epoll_wait(m_epoll, events, 8, -1);
        if (count < 0) {
            if (errno == EINTR) continue;
            return;
        }
        const uint64_t now = m_clock.MonotonicMilliseconds();
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == kStopEvent) return;
            const auto watched = m_watched.find(events[i].data.u64);
            if (watched != m_watched.end() && !watched->second.endedMs) {
                watched->second.endedMs = now;
            }
        }
    }
}

}  // namespace cx

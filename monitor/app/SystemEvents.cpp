#include "monitor/app/SystemEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace cx {

namespace {

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the signal handler and the event loop; -1 while no
// watcher lives.
volatile sig_atomic_t g_signalPipeWrite = -1;
int g_signalPipeRead = -1;
struct sigaction g_previousActions[3];

// What the pipe carries for a SIGHUP sent by a process, when reloads are
// watched; no signal has this number.
constexpr unsigned char kReloadRequest = 0;
volatile sig_atomic_t g_watchReload = 0;

void WriteSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    const int fd = g_signalPipeWrite;
    if (fd >= 0) {
        // The kernel sends SIGHUP when the terminal hangs up (SI_KERNEL);
        // kill() and its kin send it with the sender's code.
        const bool reload =
            signal == SIGHUP && g_watchReload != 0 && info != nullptr && info->si_code != SI_KERNEL;
        const unsigned char number = reload ? kReloadRequest : static_cast<unsigned char>(signal);
        // A full pipe already holds a wake-up; this one may be lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

int OnPrepareForSleep(sd_bus_message* message, void* watcher, sd_bus_error*) {
    int goingToSleep = 0;
    if (::sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;
    static_cast<tSleepWatcher*>(watcher)->Notify(goingToSleep != 0);
    return 0;
}

}  // namespace

tTerminationSignals::tTerminationSignals(std::function<void(int)> onSignal,
                                         std::function<void()> onReload)
    : m_onSignal(std::move(onSignal)), m_onReload(std::move(onReload)) {
    if (g_signalPipeWrite >= 0) return;  // one watcher per process
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signalPipeRead = fds[0];
    g_signalPipeWrite = fds[1];
    g_watchReload = m_onReload ? 1 : 0;
    struct sigaction action {};
    action.sa_sigaction = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (size_t i = 0; i < std::size(kWatchedSignals); ++i) {
        const int signal = kWatchedSignals[i];
        // A hang-up or interrupt ignored by whoever started us (nohup, a
        // shell's background job) stays ignored: the process was started to
        // outlive its terminal. SIGTERM is always the request to end.
        if (signal != SIGTERM && ::sigaction(signal, nullptr, &g_previousActions[i]) == 0 &&
            g_previousActions[i].sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, &g_previousActions[i]);
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipeRead, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        unsigned char number = 0;
        while (::read(g_signalPipeRead, &number, 1) == 1) {
            if (number == kReloadRequest) {
                if (m_onReload) m_onReload();
            } else if (m_onSignal) {
                m_onSignal(number);
            }
        }
    });
}

tTerminationSignals::~tTerminationSignals() {
    if (!m_notifier) return;
    m_notifier.reset();
    for (size_t i = 0; i < std::size(kWatchedSignals); ++i) {
        ::sigaction(kWatchedSignals[i], &g_previousActions[i], nullptr);
    }
    const int writeEnd = g_signalPipeWrite;
    g_signalPipeWrite = -1;
    g_watchReload = 0;
    ::close(writeEnd);
    ::close(g_signalPipeRead);
    g_signalPipeRead = -1;
}

tClockSetWatcher::tClockSetWatcher(std::function<void()> onClockSet)
    : m_onClockSet(std::move(onClockSet)) {
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) return;
    Arm();
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
}

tClockSetWatcher::~tClockSetWatcher() {
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
}

void tClockSetWatcher::Arm() {
    // An expiry a century ahead never comes; only the cancellation does.
    itimerspec spec{};
    ::clock_gettime(CLOCK_REALTIME, &spec.it_value);
    spec.it_value.tv_sec += static_cast<time_t>(100) * 365 * 86400;
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void tClockSetWatcher::OnReadable() {
    uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    if (got < 0 && errno == EAGAIN) return;
    // ECANCELED: the clock was set. The timer is armed again either way, so
    // the next setting is seen too.
    const bool clockSet = got < 0 && errno == ECANCELED;
    Arm();
    if (clockSet && m_onClockSet) m_onClockSet();
}

tSleepWatcher::tSleepWatcher(std::function<void(bool)> onSleep) : m_onSleep(std::move(onSleep)) {
    if (::sd_bus_open_system(&m_bus) < 0) {
        m_bus = nullptr;
        return;
    }
    if (::sd_bus_match_signal_async(m_bus, &m_slot, "org.freedesktop.login1",
                                    "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                    "PrepareForSleep", &OnPrepareForSleep, nullptr, this) < 0) {
        m_bus = ::sd_bus_flush_close_unref(m_bus);
        return;
    }
    const int fd = ::sd_bus_get_fd(m_bus);
    if (fd < 0) {
        m_slot = ::sd_bus_slot_unref(m_slot);
        m_bus = ::sd_bus_flush_close_unref(m_bus);
        return;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, [this] { Process(); });
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, [this] { Process(); });
    // The connection's greeting and the match request go out from here.
    Process();
}

tSleepWatcher::~tSleepWatcher() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slot) ::sd_bus_slot_unref(m_slot);
    if (m_bus) ::sd_bus_flush_close_unref(m_bus);
}

void tSleepWatcher::Process() {
    if (!m_bus) return;
    int result = 0;
    do {
        result = ::sd_bus_process(m_bus, nullptr);
    } while (result > 0);
    if (result < 0) {
        // The bus went away (the daemon restarted): stop watching rather
        // than spin on a dead descriptor.
        m_readNotifier.reset();
        m_writeNotifier.reset();
        return;
    }
    // Wake for writing only while the bus has something queued to send.
    m_writeNotifier->setEnabled((::sd_bus_get_events(m_bus) & POLLOUT) != 0);
}

}  // namespace cx

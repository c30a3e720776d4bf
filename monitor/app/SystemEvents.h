#pragma once
// The system's events the monitor reacts to, each turned into a callback on
// the main thread through a descriptor watched by a QSocketNotifier: the
// signals that ask the process to end, a setting of the wall clock, and the
// system going to sleep and waking up.
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

struct sd_bus;
struct sd_bus_slot;

namespace cx {

// SIGTERM, SIGINT and SIGHUP: the handler only writes the signal's number
// into a pipe, and the callback runs from the event loop. While this object
// lives the signals never end the process by themselves; a second signal
// while the first is handled is simply delivered again to the callback.
// SIGHUP and SIGINT that were ignored when the watcher began (nohup, a
// background job) stay ignored. One watcher per process.
//
// With `onReload` given, a SIGHUP that a process sent (`kill -HUP`,
// `systemctl reload`) asks to read the settings again and goes there; the
// hang-up of the terminal, which the kernel sends, still goes to `onSignal`.
class tTerminationSignals {
public:
    explicit tTerminationSignals(std::function<void(int signal)> onSignal,
                                 std::function<void()> onReload = {});
    ~tTerminationSignals();
    tTerminationSignals(const tTerminationSignals&) = delete;
    tTerminationSignals& operator=(const tTerminationSignals&) = delete;

    bool IsWatching() const { return m_notifier != nullptr; }

private:
    std::function<void(int)> m_onSignal;
    std::function<void()> m_onReload;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A setting of the wall clock (by the user, NTP stepping it, a resume with
// a corrected time): a realtime timerfd armed far ahead with
// TFD_TIMER_CANCEL_ON_SET wakes exactly when the clock is set and never
// otherwise.
class tClockSetWatcher {
public:
    explicit tClockSetWatcher(std::function<void()> onClockSet);
    ~tClockSetWatcher();
    tClockSetWatcher(const tClockSetWatcher&) = delete;
    tClockSetWatcher& operator=(const tClockSetWatcher&) = delete;

    bool IsWatching() const { return m_fd >= 0; }

private:
    void Arm();
    void OnReadable();

    std::function<void()> m_onClockSet;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// logind's PrepareForSleep signal on the system bus: true before the system
// sleeps, false after it woke. Without a system bus nothing is watched.
class tSleepWatcher {
public:
    explicit tSleepWatcher(std::function<void(bool goingToSleep)> onSleep);
    ~tSleepWatcher();
    tSleepWatcher(const tSleepWatcher&) = delete;
    tSleepWatcher& operator=(const tSleepWatcher&) = delete;

    bool IsWatching() const { return m_bus != nullptr; }
    // Called by the bus for each signal.
    void Notify(bool goingToSleep) {
        if (m_onSleep) m_onSleep(goingToSleep);
    }

private:
    void Process();

    std::function<void(bool)> m_onSleep;
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_slot = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

}  // namespace cx

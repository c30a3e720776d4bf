/*
 * Runs the service as two threads. The main thread's control loop reads control signals through a
 * signalfd and the worker's end through an eventfd. It turns each signal into a request on
 * tServiceStates and applies the result to the tWorkerGate the worker waits on. The worker runs
 * the body once the gate first opens, and writes the eventfd whenever it returns.
 * BlockControlSignals must run before any thread starts, since a signal that is not blocked keeps
 * its default action instead of reaching the signalfd.
 */
#include "service/ServiceMain.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "service/ChildPrograms.h"
#include "service/PathTrust.h"

namespace cx {

namespace {

// This one set is both blocked in every thread and read through the signalfd, so the two always
// match.
sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, signal);
    return set;
}

// Every signal except the two user signals maps to Stop, so SIGTERM, SIGINT and SIGHUP all stop.
tServiceControl ControlOf(int signal) {
    switch (signal) {
        case SIGUSR1:
            return tServiceControl::Pause;
        case SIGUSR2:
            return tServiceControl::Continue;
        default:
            return tServiceControl::Stop;
    }
}

}  // namespace

// Only records the request as a pending state; nothing reaches the worker until Apply.
void tServiceStates::Request(tServiceControl control) {
    switch (control) {
        case tServiceControl::Stop:
            m_state = tServiceState::StopPending;
            break;
        case tServiceControl::Pause:
            m_state = tServiceState::PausePending;
            break;
        case tServiceControl::Continue:
            m_state = tServiceState::ContinuePending;
            break;
    }
}

// A stop leaves the state at StopPending, and every state that is not pending yields None.
tServiceStates::tAction tServiceStates::Apply() {
    switch (m_state) {
        case tServiceState::StartPending:
        case tServiceState::ContinuePending:
            m_state = tServiceState::Running;
            return tAction::Resume;
        case tServiceState::PausePending:
            m_state = tServiceState::Paused;
            return tAction::Suspend;
        case tServiceState::StopPending:
            return tAction::Stop;
        default:
            return tAction::None;
    }
}

// First waits out `ms` unless a stop comes, then holds for as long as the gate is held, so a pause
// takes effect only at the end of a sleep. Returns false once stopped, whether that happened
// during the sleep or during the hold.
bool tWorkerGate::StoppableSleep(uint32_t ms) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop; });
    m_changed.wait(lock, [&] { return m_stop || !m_held; });
    return !m_stop;
}

// A stop does not cut this short, so the grace period in StopAll, which runs after the stop, still
// lasts its full length.
void tWorkerGate::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool tWorkerGate::WaitForStart() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stop || !m_held; });
    return !m_stop;
}

// Notifies after releasing the lock, so that the woken waiters do not block on it.
void tWorkerGate::Resume() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

// Needs no notify: being held matters only when a sleep ends and the second wait checks its
// predicate.
void tWorkerGate::Suspend() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void tWorkerGate::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // A stop while paused lets the worker go, so that it ends its programs.
        m_stop = true;
        m_held = false;
    }
    m_changed.notify_all();
}

void tServiceLog::Line(const std::string& text) const {
    if (m_enabled) AppendLineToFile(m_file, text);
}

void BlockControlSignals() {
    const sigset_t set = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int RunServiceMain(const tServiceLog& log, bool console,
                   const std::function<int(ISupervisorWait&)>& body) {
    log.Line("Service Main Here");
    const auto notify = [&](const char* state) {
        if (!console) sd_notify(0, state);
    };

    const sigset_t signals = ControlSignals();
    tFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));
    // The worker writes one count here when it returns, and the poll takes it as the body ending
    // by itself.
    tFd workerEnded(::eventfd(0, EFD_CLOEXEC));
    if (signalFd.Get() < 0 || workerEnded.Get() < 0) {
        std::perror("cxservice: control loop");
        return 1;
    }

    tWorkerGate gate;
    int result = 0;
    // `result` is written only by the worker and read only after join. A stop before the first
    // resume skips the body, and the result stays 0.
    std::thread worker([&] {
        if (gate.WaitForStart()) result = body(gate);
        const uint64_t one = 1;
        ssize_t written = ::write(workerEnded.Get(), &one, sizeof one);
        (void)written;
    });

    tServiceStates states;
    bool ready = false;
    // The first pass handles the start itself, as if it were a request.
    bool requested = true;
    for (;;) {
        if (!requested) {
            pollfd waits[2] = {{signalFd.Get(), POLLIN, 0}, {workerEnded.Get(), POLLIN, 0}};
            // Waits with no time-out. EINTR retries; any other poll error ends the loop and so
            // stops the service.
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // A worker that ended by itself ends the service.
            if (waits[1].revents != 0) break;
            signalfd_siginfo info{};
            // A short or failed read is skipped, and the loop polls again.
            if (::read(signalFd.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
                continue;
            }
            states.Request(ControlOf(static_cast<int>(info.ssi_signo)));
        }
        requested = false;
        char text[64];
        // Logs the pending state's number, for example 00000002 on the first pass or 00000003 for
        // a stop.
        std::snprintf(text, sizeof text, "Control request received %08X",
                      static_cast<unsigned>(states.State()));
        log.Line(text);
        const tServiceStates::tAction action = states.Apply();
        if (action == tServiceStates::tAction::Stop) break;
        if (action == tServiceStates::tAction::Resume) {
            gate.Resume();
            // READY=1 goes out only on the first resume, which ends systemd's start wait; later
            // resumes only update the status.
            notify(ready ? "STATUS=Running" : "READY=1\nSTATUS=Running");
            ready = true;
        } else if (action == tServiceStates::tAction::Suspend) {
            gate.Suspend();
            notify("STATUS=Paused");
        }
    }
    // Stop also opens a held gate, so a paused worker wakes, gets false from its sleep and ends
    // its programs before join returns.
    notify("STOPPING=1\nSTATUS=Stopping");
    gate.Stop();
    worker.join();
    return result;
}

int RunSupervisorBody(ISupervisorWait& wait, const tServiceLog& log) {
    const std::string programDir = ProgramDirectory();
    // A failed chdir is reported but is not fatal: the supervisor still runs, from the folder the
    // service started in.
    if (::chdir(programDir.c_str()) != 0) {
        std::perror(("cxservice: " + programDir).c_str());
    }
    tChildPrograms programs(SystemClock());
    // Only what nobody but root and this service's user can change is run.
    const uid_t self = ::geteuid();
    tSupervisor supervisor(
        ReadServiceList(programDir), programs, wait, SystemClock(),
        [&](const std::string& line) {
            std::fprintf(stderr, "cxservice: %s\n", line.c_str());
            log.Line(line);
        },
        [&](const std::string& commandLine) {
            // An empty string lets the line start; any other text is the refusal the supervisor
            // logs.
            return StartRefusal(commandLine, programDir, self);
        });
    supervisor.Run();
    return 0;
}

}  // namespace cx

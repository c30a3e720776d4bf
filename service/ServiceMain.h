#pragma once
// The service's life: the supervisor runs on a worker thread while the main
// thread's control loop takes the controls systemd (or a user) sends as
// signals: SIGTERM (and in a console SIGINT and SIGHUP) stops, SIGUSR1
// pauses, SIGUSR2 continues. Under systemd the loop tells it through
// sd_notify when the service is ready and when it stops.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "service/Supervisor.h"

namespace cx {

// The states the service passes through, numbered as service managers have
// long numbered them (the log shows the number).
enum class tServiceState : uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

enum class tServiceControl { Stop, Pause, Continue };

// The control loop's state machine. A control only sets a pending state;
// the loop then applies it and tells what to do with the worker.
class tServiceStates {
public:
    enum class tAction { None, Resume, Suspend, Stop };

    tServiceState State() const { return m_state; }
    // What arrives from outside: stop (or shutdown), pause, continue.
    void Request(tServiceControl control);
    // Start pending and continue pending resume the worker (running); pause
    // pending holds it (paused); stop pending stops it. Any other state
    // leaves everything as it is.
    tAction Apply();

private:
    tServiceState m_state = tServiceState::StartPending;
};

// The worker's side of the controls: a stop flag and a pause. The worker
// starts held and waits for the first resume; a paused worker holds at the
// end of its current sleep, so its programs are neither checked nor started
// again but keep running; a stop ends every wait at once.
class tWorkerGate : public ISupervisorWait {
public:
    bool StoppableSleep(uint32_t ms) override;
    void Sleep(uint32_t ms) override;

    // Holds until the first resume or a stop; false on a stop.
    bool WaitForStart();
    void Resume();
    void Suspend();
    void Stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = true;
    bool m_stop = false;
};

// The lines of "CXService.log", written only while the log flag is on. The
// file lies in the folder that was current when the service started.
class tServiceLog {
public:
    tServiceLog(bool enabled, std::string file) : m_enabled(enabled), m_file(std::move(file)) {}
    bool Enabled() const { return m_enabled; }
    void Line(const std::string& text) const;

private:
    bool m_enabled;
    std::string m_file;
};

inline constexpr const char* kServiceLogFile = "CXService.log";

// Blocks the control signals in the calling thread and every thread it
// starts later, so that only the control loop receives them. Call first.
void BlockControlSignals();

// Runs the service body on a worker thread under the control loop until the
// service stops or the body ends. With `console` set (the -N run) nothing is
// reported to systemd. The result is the body's.
int RunServiceMain(const tServiceLog& log, bool console,
                   const std::function<int(ISupervisorWait&)>& body);

// The supervisor as the service body: the program list beside the program,
// run from the program's folder, with pace changes and refused starts logged
// to stderr and to the log. A line is started only while nobody but root and
// the service's own user can change the list or the program it starts.
int RunSupervisorBody(ISupervisorWait& wait, const tServiceLog& log);

}  // namespace cx

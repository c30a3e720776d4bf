#pragma once
// The supervisor the service runs: it starts every program of its list, looks
// every 5 s whether each still runs, starts an ended one again after 1 s (at
// the pace the restart pacer allows), and when the service stops asks every
// program to close (the monitor's window by message, every program by
// SIGTERM), gives them one shared grace period of 2.5 s and kills what is left.
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "service/RestartPacer.h"

namespace cx {

// The list file beside the program.
inline constexpr const char* kServiceListFile = "CXService.ini";
// The program supervised when there is no list file: the monitor beside us.
inline constexpr const char* kDefaultCommandLine = "./calorix";

// The command lines of the list file's text: every line, blank lines
// included, is one command line; a line end at the very end of the text
// closes the last line and starts none.
std::vector<std::string> SplitServiceList(const std::string& text);

// The command lines the supervisor runs from `programDir`: those of its list
// file when there is one, else the monitor beside it.
std::vector<std::string> ReadServiceList(const std::string& programDir);

// What the supervisor does to programs; the real one runs processes, tests
// use a fake.
class IProgramRunner {
public:
    virtual ~IProgramRunner() = default;
    // Starts a command line; its process id, or 0 when it could not be started.
    virtual pid_t Start(const std::string& commandLine) = 0;
    // Whether the program still runs (an ended one is reaped here).
    virtual bool IsRunning(pid_t pid) = 0;
    // When a program that IsRunning found ended really ended, on the
    // supervisor's monotonic clock; asked once for each ended run.
    virtual uint64_t EndedAtMs(pid_t pid) = 0;
    // Asks the program to close in order: its windows get the end-of-session
    // query, then the close, each sent with a time-out; the program and what
    // it started get the request to end (SIGTERM).
    virtual void AskToClose(pid_t pid) = 0;
    // Ends the program and whatever it started, at once.
    virtual void Kill(pid_t pid) = 0;
};

// How the supervisor waits: a sleep that the service's stop cuts short (and
// that a pause holds), and a plain sleep for the grace period.
class ISupervisorWait {
public:
    virtual ~ISupervisorWait() = default;
    // Sleeps up to `ms`; true while the service goes on, false once it stops.
    virtual bool StoppableSleep(uint32_t ms) = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

class tSupervisor {
public:
    static constexpr uint32_t kCheckMs = 5000;
    static constexpr uint32_t kRestartDelayMs = 1000;
    static constexpr uint32_t kGraceStepMs = 100;
    static constexpr int kGraceSteps = 25;

    using tLog = std::function<void(const std::string&)>;
    // Why a command line must not be started now (empty when it may): asked
    // before every start. A refused line is logged once for each new reason
    // and tried again at the next check.
    using tStartCheck = std::function<std::string(const std::string& commandLine)>;

    tSupervisor(std::vector<std::string> commandLines, IProgramRunner& runner,
                ISupervisorWait& wait, const IClock& clock, tLog log, tStartCheck startCheck = {});

    // Supervises until the service stops, then ends every program.
    void Run();

private:
    struct tEntry {
        std::string commandLine;
        pid_t pid = 0;
        tRestartPacer pacer;
        // Why the last try was refused; empty when it was not.
        std::string refusal;
    };

    void StartEntry(tEntry& entry);
    void LogPace(const tEntry& entry);
    void StopAll();

    std::vector<tEntry> m_entries;
    IProgramRunner& m_runner;
    ISupervisorWait& m_wait;
    tLog m_log;
    tStartCheck m_startCheck;
};

}  // namespace cx

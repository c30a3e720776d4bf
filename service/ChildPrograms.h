#pragma once
// The supervised programs as real processes: children of the service, each
// the leader of a session of its own (as a program started in a console of
// its own), with default signal handling and only the standard descriptors.
#include <string>

#include "platform/Clock.h"
#include "platform/MessageBus.h"
#include "service/ExitWatch.h"
#include "service/Supervisor.h"

namespace cx {

// The monitor's main window class: the window the orderly stop talks to.
inline constexpr const char* kMonitorWindowClass = "TfrmCalorixMain";

// Where a command line runs: the folder of its program word when that names
// a path ("./calorix" runs in "./"), else the current folder (empty).
std::string CommandWorkingDirectory(const std::vector<std::string>& words);

class tChildPrograms : public IProgramRunner {
public:
    // The ends of runs are noted on `clock`, the supervisor's. An empty
    // runtime folder means the message bus's own.
    explicit tChildPrograms(const IClock& clock, std::string runtimeFolder = {});

    pid_t Start(const std::string& commandLine) override;
    bool IsRunning(pid_t pid) override;
    uint64_t EndedAtMs(pid_t pid) override;
    // Sends the end-of-session query and then the close to the monitor window
    // when that window belongs to the program (or to a process it started in
    // its session), each with a time-out of 5 s; then SIGTERM to the
    // program's process group.
    void AskToClose(pid_t pid) override;
    // Kills the program's whole session group and reaps the program.
    void Kill(pid_t pid) override;

private:
    const IClock& m_clock;
    tMessageBus m_bus;
    tExitWatch m_exits;
};

}  // namespace cx

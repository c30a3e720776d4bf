#pragma once
// The viewer's start: it runs once per user and only beside a running
// monitor, reads the settings with its own reading switches and the language,
// then shows the window until it is closed.
#include <memory>
#include <optional>
#include <string>

#include "platform/InstanceLock.h"
#include "settings/Settings.h"

namespace cx {

// The exit code of a start that is not allowed to run.
inline constexpr int kSysInfoRefusedCode = 255;
// The exit code of a start that can have no lock at all (a refused runtime
// folder): an error, said on stderr.
inline constexpr int kSysInfoFailedCode = 1;
// The viewer's own instance lock and the monitor's.
inline constexpr const char* kSysInfoLockName = "CXSysInfo";
inline constexpr const char* kMonitorLockName = "Calorix";

// The two instance rules: a second viewer, and a viewer without a running
// monitor, end with kSysInfoRefusedCode. When the start may go on, `lock`
// holds the viewer's lock (for as long as the process lives) and the result
// is empty. An empty folder means this user's runtime folder.
std::optional<int> TakeSysInfoInstance(std::unique_ptr<tInstanceLock>& lock,
                                       const std::string& runtimeFolder = {});

// The viewer shows processor, memory, network and disk figures only: the
// sources of temperatures, voltages, fans, uptime, BOINC and batteries are
// switched off, the ones it shows on. The AIDA64/EVEREST block and the
// aquaero file keep the user's switches.
void OverrideReadingSwitches(tSettings& settings);

// The whole program; the exit code. `argc` and `argv` go to QApplication;
// the argument the monitor passes ("1") is not used.
int RunSysInfo(int& argc, char** argv);

}  // namespace cx

#pragma once
// The monitor's single-instance rule. What must never have two writers is
// the settings folder (its settings, histories and event log), so a monitor
// holds a lock file in it for its whole life; the message bus and the other
// programs find the monitor in the runtime folder, so it holds the instance
// lock there as well. A second start on the same settings folder is refused
// whatever its runtime folder, and its hand-over (bring to front, -close)
// goes to the bus of the monitor that holds the folder, which the folder's
// lock file names.
#include <memory>
#include <string>

#include "platform/InstanceLock.h"

namespace cx {

// The instance lock's name in the runtime folder.
inline constexpr const char* kInstanceLockName = "Calorix";
// The lock file in the settings folder.
inline constexpr const char* kSettingsFolderLockFile = "Calorix.lock";

class tMonitorInstance {
public:
    // Takes the settings folder's lock, then the instance lock in
    // `runtimeFolder` (empty: the runtime folder of FindRuntimeFolder). A
    // settings folder in which no lock file can be made (it cannot be
    // written) is guarded by the runtime lock alone: nothing gets written to
    // it either way.
    tMonitorInstance(const std::string& settingsFolder, const std::string& runtimeFolder);

    // Held: this process is the monitor. Taken: another monitor runs on this
    // settings folder or in this runtime folder. Failed: see Error().
    tLockState State() const { return m_state; }
    const std::string& Error() const { return m_error; }
    // When Taken: the runtime folder whose bus reaches the running monitor.
    const std::string& RunningFolder() const { return m_runningFolder; }

private:
    std::unique_ptr<tInstanceLock> m_folderLock;
    std::unique_ptr<tInstanceLock> m_runtimeLock;
    tLockState m_state = tLockState::Failed;
    std::string m_error;
    std::string m_runningFolder;
};

// Says why the monitor cannot start or cannot keep what it does, once, on
// stderr and in the system log: the user at a terminal and the service's
// journal both see it.
void ReportStartError(const std::string& text);

// The runtime folder whose bus reaches the monitor running on
// `settingsFolder`: the one its lock file names while the lock is held and
// that folder is this user's own; else `ownRuntimeFolder`.
std::string MonitorBusFolder(const std::string& settingsFolder,
                             const std::string& ownRuntimeFolder);

}  // namespace cx

#include "monitor/app/MonitorInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Syslog.h"

namespace cx {

namespace {

std::filesystem::path FolderLockPath(const std::string& settingsFolder) {
    return std::filesystem::path(settingsFolder) / kSettingsFolderLockFile;
}

// Whether `dir` is a folder of this user and no link: only such a folder's
// sockets are spoken to on the strength of a note in a file.
bool IsOwnPlainFolder(const std::string& dir) {
    struct stat info {};
    return !dir.empty() && dir.front() == '/' && ::lstat(dir.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

tMonitorInstance::tMonitorInstance(const std::string& settingsFolder,
                                   const std::string& runtimeFolder) {
    std::string ownFolder = runtimeFolder;
    if (ownFolder.empty()) {
        tRuntimeFolder found = FindRuntimeFolder();
        if (found.path.empty()) {
            m_error = std::move(found.error);
            return;
        }
        ownFolder = std::move(found.path);
    }

    m_folderLock = tInstanceLock::OnFile(FolderLockPath(settingsFolder));
    if (m_folderLock->State() == tLockState::Taken) {
        m_state = tLockState::Taken;
        m_runningFolder = MonitorBusFolder(settingsFolder, ownFolder);
        return;
    }

    m_runtimeLock = std::make_unique<tInstanceLock>(kInstanceLockName, ownFolder);
    m_state = m_runtimeLock->State();
    if (m_state == tLockState::Taken) m_runningFolder = ownFolder;
    if (m_state == tLockState::Failed) m_error = m_runtimeLock->Error();
    if (m_state != tLockState::Held) {
        m_folderLock.reset();
        return;
    }
    // The folder's lock names this monitor's bus for a later start that
    // runs with another runtime folder.
    m_folderLock->WriteNote(ownFolder + "\n" + std::to_string(::getpid()) + "\n");
}

void ReportStartError(const std::string& text) {
    std::fprintf(stderr, "calorix: %s\n", text.c_str());
    std::fflush(stderr);
    ReportSyslogError(text);
}

std::string MonitorBusFolder(const std::string& settingsFolder,
                             const std::string& ownRuntimeFolder) {
    const std::filesystem::path lockFile = FolderLockPath(settingsFolder);
    if (!tInstanceLock::IsFileTaken(lockFile)) return ownRuntimeFolder;
    const std::string note = tInstanceLock::ReadNote(lockFile);
    const std::string folder = note.substr(0, note.find('\n'));
    return IsOwnPlainFolder(folder) ? folder : ownRuntimeFolder;
}

}  // namespace cx

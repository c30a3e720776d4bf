#pragma once
// The single-instance locks of the programs ("Calorix", "CXOptions",
// "CXSysInfo"): a lock on the file "<name>.lock" in the runtime folder, held
// for as long as the object lives and released by the kernel when the
// process dies, however it dies. The monitor also locks a file in its
// settings folder, so that one folder never has two monitors writing it.
#include <filesystem>
#include <memory>
#include <string>

namespace cx {

// What came of taking a lock.
enum class tLockState {
    Held,    // this object holds it
    Taken,   // another process holds it
    Failed,  // no lock file could be had (see Error())
};

class tInstanceLock {
public:
    // Tries to take the lock; State() tells what came of it. An empty folder
    // means the runtime folder (FindRuntimeFolder); a refused runtime folder
    // is a failure whose error names it.
    explicit tInstanceLock(const std::string& name, std::string runtimeFolder = {});
    ~tInstanceLock();
    tInstanceLock(const tInstanceLock&) = delete;
    tInstanceLock& operator=(const tInstanceLock&) = delete;

    // Tries to take the lock on the file at `path` itself, created when
    // missing. A file that exists but cannot be written (a folder that is no
    // longer this user's) is still locked for reading, which keeps out a
    // second holder all the same.
    static std::unique_ptr<tInstanceLock> OnFile(const std::filesystem::path& path);

    bool IsHeld() const { return m_state == tLockState::Held; }
    tLockState State() const { return m_state; }
    // Why the lock failed, naming the file or folder; empty otherwise.
    const std::string& Error() const { return m_error; }

    // Replaces what the held lock file says (who holds it); false when the
    // lock is not held or the file cannot be written.
    bool WriteNote(const std::string& text) const;
    // What the lock file at `path` says, or empty.
    static std::string ReadNote(const std::filesystem::path& path);

    // Whether some process holds the named lock right now.
    static bool IsTaken(const std::string& name, std::string runtimeFolder = {});
    // Whether some process holds the lock on the file at `path`.
    static bool IsFileTaken(const std::filesystem::path& path);

private:
    tInstanceLock() = default;
    void Take(const std::string& path);

    int m_fd = -1;
    tLockState m_state = tLockState::Failed;
    std::string m_error;
};

}  // namespace cx

// Single-instance locks as flock locks on files. The files stay when
// released: removing them would let two processes lock two different files
// of the same name.
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/Paths.h"

namespace cx {

namespace {

// The lock file of a name, or empty when the name cannot be one plain file
// name; `error` says why a runtime folder was refused.
std::string LockPath(const std::string& name, const std::string& runtimeFolder,
                     std::string* error = nullptr) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) {
        if (error) *error = "\"" + name + "\" cannot name a lock file";
        return {};
    }
    std::string folder = runtimeFolder;
    if (folder.empty()) {
        tRuntimeFolder found = FindRuntimeFolder();
        if (found.path.empty()) {
            if (error) *error = std::move(found.error);
            return {};
        }
        folder = std::move(found.path);
    }
    return folder + "/" + name + ".lock";
}

int LockNow(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool FileTaken(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // never taken since the folder was made
    const bool taken = LockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

}  // namespace

tInstanceLock::tInstanceLock(const std::string& name, std::string runtimeFolder) {
    const std::string path = LockPath(name, runtimeFolder, &m_error);
    if (!path.empty()) Take(path);
}

std::unique_ptr<tInstanceLock> tInstanceLock::OnFile(const std::filesystem::path& path) {
    std::unique_ptr<tInstanceLock> lock(new tInstanceLock());
    lock->Take(path.string());
    return lock;
}

void tInstanceLock::Take(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // flock works on a descriptor opened for reading just as well.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        m_state = tLockState::Failed;
        m_error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return;
    }
    if (LockNow(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_state = tLockState::Taken;
        } else {
            m_state = tLockState::Failed;
            m_error = "cannot lock " + path + ": " + std::strerror(error);
        }
        return;
    }
    m_fd = fd;
    m_state = tLockState::Held;
    m_error.clear();
}

tInstanceLock::~tInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool tInstanceLock::WriteNote(const std::string& text) const {
    if (m_fd < 0) return false;
    if (::ftruncate(m_fd, 0) != 0) return false;
    return ::pwrite(m_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::string tInstanceLock::ReadNote(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string text(4096, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

bool tInstanceLock::IsTaken(const std::string& name, std::string runtimeFolder) {
    const std::string path = LockPath(name, runtimeFolder);
    return !path.empty() && FileTaken(path);
}

bool tInstanceLock::IsFileTaken(const std::filesystem::path& path) {
    return FileTaken(path.string());
}

}  // namespace cx

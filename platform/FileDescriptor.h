#pragma once
// A descriptor closed on every way out of the scope that owns it.
#include <unistd.h>

namespace cx {

class tFd {
public:
    explicit tFd(int fd = -1) : m_fd(fd) {}
    ~tFd() { Close(); }
    tFd(const tFd&) = delete;
    tFd& operator=(const tFd&) = delete;

    int Get() const { return m_fd; }
    // Hands the descriptor over; this object no longer closes it.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now; false when close reports an error (a delayed write error on
    // some file systems).
    bool Close() {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

}  // namespace cx

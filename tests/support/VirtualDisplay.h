#pragma once
// A virtual X server (Xvfb) for tests: it picks a free display number itself
// and tells it through a pipe once it accepts connections.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

extern char** environ;

namespace cx::test {

inline bool XvfbInstalled() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

class tVirtualDisplay {
public:
    tVirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),    const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),  nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (m_pid > 0) {
            std::string number;
            pollfd entry{fds[0], POLLIN, 0};
            char c;
            while (::poll(&entry, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                number += c;
            }
            if (!number.empty()) m_display = ":" + number;
        }
        ::close(fds[0]);
    }
    ~tVirtualDisplay() { Stop(SIGTERM); }
    tVirtualDisplay(const tVirtualDisplay&) = delete;
    tVirtualDisplay& operator=(const tVirtualDisplay&) = delete;

    // The DISPLAY value; empty when the server did not start.
    const std::string& Display() const { return m_display; }

    // Ends the server with `signal` and waits for it: the display goes away
    // under its clients.
    void Stop(int signal) {
        if (m_pid <= 0) return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace cx::test

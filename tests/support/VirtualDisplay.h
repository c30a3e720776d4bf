#pragma once
// A virtual X server (Xvfb) for one test: it picks a free display number
// itself and tells it through a pipe once it accepts connections.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PeerKeeper.h"

namespace cx::test {

inline bool XvfbInstalled() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// The bytes of an Xauthority file with one MIT-MAGIC-COOKIE-1 for any
// address and display: given to Xvfb with "-auth", the server then refuses
// every client without that cookie.
inline std::string CookieAuthority() {
    std::string authority = "\xff\xff";  // any address and display
    const auto field = [&](const std::string& text) {
        authority += static_cast<char>(text.size() >> 8);
        authority += static_cast<char>(text.size() & 0xff);
        authority += text;
    };
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(16, '\x5a'));
    return authority;
}

class tVirtualDisplay {
public:
    // `extra`: more arguments for the server, such as "-auth" and a file.
    explicit tVirtualDisplay(std::vector<std::string> extra = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        tPeerStart start;
        start.words = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
        start.words.insert(start.words.end(), extra.begin(), extra.end());
        start.fds = {{fds[1], 3}};
        m_pid = SpawnPeer(start);
        ::close(fds[1]);
        if (m_pid > 0) {
            std::string number;
            pollfd entry{fds[0], POLLIN, 0};
            char c;
            while (::poll(&entry, 1, 120000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                number += c;
            }
            if (!number.empty()) m_display = ":" + number;
        }
        ::close(fds[0]);
    }
    ~tVirtualDisplay() { Stop(SIGTERM); }
    tVirtualDisplay(const tVirtualDisplay&) = delete;
    tVirtualDisplay& operator=(const tVirtualDisplay&) = delete;
    // ":N", or empty when the server did not start.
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

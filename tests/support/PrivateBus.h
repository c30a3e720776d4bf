#pragma once
// A D-Bus daemon of the test's own, standing in for the system or the
// session bus; it ends with the object, or with the test program, and so do
// the services it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/PeerKeeper.h"

namespace cx::test {

class tPrivateBus {
public:
    // `configFile`: the daemon's configuration; empty: the session bus's.
    explicit tPrivateBus(const std::string& configFile = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        tPeerStart start;
        // In the foreground, so it stays in the group the keeper ends; it
        // writes its address once it accepts connections.
        start.words = {"dbus-daemon",
                       configFile.empty() ? "--session" : "--config-file=" + configFile, "--nofork",
                       "--print-address=3"};
        start.fds = {{fds[1], 3}};
        pid = SpawnPeer(start);
        ::close(fds[1]);
        if (pid > 0) {
            pollfd entry{fds[0], POLLIN, 0};
            char c;
            while (::poll(&entry, 1, 120000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                address += c;
            }
        }
        ::close(fds[0]);
    }
    ~tPrivateBus() {
        if (pid <= 0) return;
        // The daemon leads its group, with the services it started.
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    tPrivateBus(const tPrivateBus&) = delete;
    tPrivateBus& operator=(const tPrivateBus&) = delete;

    std::string address;
    pid_t pid = 0;
};

}  // namespace cx::test

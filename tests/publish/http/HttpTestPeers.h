#pragma once
// Helpers of the web server's tests: outside programs run as children
// (curl, chromium, promtool, prometheus, slowhttptest) and raw requests over
// a socket for the bytes curl would tidy up. Everything stays on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/PeerKeeper.h"

namespace cx::test {

struct tRun {
    int exitCode = -1;
    std::string output;
};

inline std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command line and collects its standard output; its errors
// go to the test's own. The shell and what it starts are a peer: a test
// program that dies takes them with it.
inline tRun RunCommand(const std::string& command) {
    tRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    tPeerStart start;
    start.words = {"/bin/sh", "-c", command};
    start.fds = {{out[1], 1}};
    start.errorsToTest = true;
    const pid_t pid = SpawnPeer(start);
    close(out[1]);
    char buffer[4096];
    ssize_t got;
    while (pid > 0 && (got = read(out[0], buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        run.output.append(buffer, size_t(got));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

inline bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + Quoted(name) + " >/dev/null 2>&1").exitCode == 0;
}

// A child started in the background, ended (SIGTERM, then waited for) with the object.
class tChild {
public:
    explicit tChild(const std::vector<std::string>& arguments) {
        tPeerStart start;
        start.words = arguments;
        m_pid = SpawnPeer(start);
    }
    ~tChild() { Wait(true); }
    tChild(const tChild&) = delete;
    tChild& operator=(const tChild&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the child (ending it first when `end`); its exit code.
    int Wait(bool end) {
        if (m_pid <= 0) return -1;
        if (end) kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

struct tReply {
    int status = 0;
    std::string head;  // status line and header lines
    std::string body;
};

// Sends `request` as it stands to 127.0.0.1:port and reads the answer until
// the server closes (the request should say "Connection: close").
inline tReply RawRequest(int port, const std::string& request) {
    tReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[8192];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, size_t(got));
    close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos || all.size() < 12) return reply;
    reply.head = all.substr(0, end + 2);
    reply.body = all.substr(end + 4);
    reply.status = std::atoi(all.c_str() + 9);
    return reply;
}

// The value of header `name` in a reply head (case-insensitive name), or "".
inline std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t start = 0;
    while (start < head.size()) {
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            return line.substr(value);
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return "";
}

}  // namespace cx::test

#pragma once
// The real peers of the upload tests, each started once per test program on
// first use and ended when the program ends: Debian's pyftpdlib (plain,
// foreign passive address, explicit TLS with session reuse required,
// implicit TLS) on loopback ports.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"
#include "support/PeerKeeper.h"
#include "support/TempDir.h"


namespace cx::test {

inline constexpr const char* kFtpUser = "uploader";
// Mixed case, so the trace's masking is seen to ignore case.
inline constexpr const char* kFtpPassword = "Se$ret-Pw9";

// A child process whose standard input we hold (closing it ends the peers
// that watch it) and whose first line of output we read.
class tPeerProcess {
public:
    tPeerProcess() = default;
    ~tPeerProcess() { Stop(); }
    tPeerProcess(const tPeerProcess&) = delete;
    tPeerProcess& operator=(const tPeerProcess&) = delete;

    // Starts `argv`; with `firstLine` waits for its first output line. With
    // `keepTalking` its standard output stays open for Ask(). Its standard
    // error goes to `errorFile` (none: nowhere).
    bool Start(const std::vector<std::string>& argv, std::string* firstLine,
               bool keepTalking = false, const std::string& errorFile = {}) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        tPeerStart start;
        start.words = argv;
        start.errorFile = errorFile.empty() ? "/dev/null" : errorFile;
        start.fds = {{in[0], 0}, {out[1], 1}};
        m_pid = SpawnPeer(start);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        if (m_pid <= 0) {
            m_pid = -1;
            close(out[0]);
            return false;
        }
        if (firstLine != nullptr) *firstLine = ReadLine(out[0]);
        if (keepTalking) {
            m_stdout = out[0];
        } else {
            close(out[0]);
        }
        return true;
    }
    // Writes `line` to the child and returns the line it answers.
    std::string Ask(const std::string& line) {
        const std::string text = line + "\n";
        if (m_stdin < 0 || m_stdout < 0 ||
            write(m_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return {};
        }
        return ReadLine(m_stdout);
    }
    void Stop() {
        if (m_stdin >= 0) close(m_stdin);
        m_stdin = -1;
        if (m_stdout >= 0) close(m_stdout);
        m_stdout = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    pid_t Pid() const { return m_pid; }
    // Waits until it accepts connections on loopback `port`; false when it
    // ended first (the deadline only guards against a hang).
    bool WaitUntilListening(int port) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Accepts(port)) {
            if (!Running() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return true;
    }
    // Whether it still runs (one that ended is reaped here).
    bool Running() {
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
        m_pid = -1;
        return false;
    }

private:
    static std::string ReadLine(int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// The ports of the peers' first output line, {"flavour": port, ...}; empty
// unless every flavour is there.
inline std::map<std::string, uint16_t> ParsePorts(const std::string& line,
                                                  std::initializer_list<const char*> flavours) {
    std::map<std::string, uint16_t> ports;
    for (const char* flavour : flavours) {
        const std::string key = std::string("\"") + flavour + "\": ";
        const size_t at = line.find(key);
        if (at == std::string::npos) return {};
        ports[flavour] = static_cast<uint16_t>(std::atoi(line.c_str() + at + key.size()));
    }
    return ports;
}

// The pyftpdlib servers of ftp_servers.py, their root folder and ports.
class tFtpPeers {
public:
    static tFtpPeers& Get() {
        static tFtpPeers peers;
        return peers;
    }
    bool Ready() const { return !m_ports.empty(); }
    const std::string& Reason() const { return m_reason; }
    uint16_t Port(const std::string& flavour) const { return m_ports.at(flavour); }
    const std::filesystem::path& Root() const { return m_root; }
    const tTempDir& Work() const { return m_work; }
    std::string Certificate() const { return (m_work.Path() / "ftp-cert.pem").string(); }

private:
    tFtpPeers() {
        m_root = m_work.Path() / "root";
        std::filesystem::create_directories(m_root);
        const std::string script =
            std::string(CALORIX_SOURCE_DIR) + "/tests/publish/ftp/ftp_servers.py";
        if (access("/usr/bin/python3", X_OK) != 0) {
            m_reason = "/usr/bin/python3 is missing";
            return;
        }
        std::string line;
        if (!m_process.Start({"/usr/bin/python3", script, m_root.string(), kFtpUser, kFtpPassword,
                              m_work.Path().string()},
                             &line)) {
            m_reason = "cannot start ftp_servers.py";
            return;
        }
        m_ports = ParsePorts(line, {"plain", "foreign", "explicit", "implicit"});
        if (m_ports.empty()) {
            m_reason = "pyftpdlib did not start (python3-pyftpdlib, python3-openssl): " + line;
        }
    }

    tTempDir m_work;
    std::filesystem::path m_root;
    tPeerProcess m_process;
    std::map<std::string, uint16_t> m_ports;
    std::string m_reason;
};

// The unpacked proftpd and vsftpd of real_servers.py (see unpack-servers.sh),
// each logging in User() with kFtpPassword into a folder of its own below
// Root(): "proftpd/" and "vsftpd/". vsftpd's user is a system user named
// after this process, so test programs that run side by side never share it.
class tRealFtpPeers {
public:
    static tRealFtpPeers& Get() {
        static tRealFtpPeers peers;
        return peers;
    }
    bool Ready() const { return !m_ports.empty(); }
    const std::string& Reason() const { return m_reason; }
    uint16_t Port(const std::string& flavour) const { return m_ports.at(flavour); }
    const std::filesystem::path& Root() const { return m_root; }
    const std::string& User() const { return m_user; }
    // The folder a flavour's uploads land in.
    std::filesystem::path Folder(const std::string& flavour) const {
        return m_root / (flavour.rfind("vsftpd", 0) == 0 ? "vsftpd" : "proftpd");
    }
    // proftpd restarts on its ports with a new certificate.
    bool RenewProftpdCertificate() { return m_process.Ask("renew") == "renewed"; }

private:
    tRealFtpPeers() {
        m_root = m_work.Path() / "root";
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directories(m_work.Path() / "work");
        // The servers change to their users: the folders above the roots
        // must be open to them.
        std::filesystem::permissions(m_work.Path(), std::filesystem::perms(0755));
        const std::string servers = std::string(CALORIX_SOURCE_DIR) + "/build-peers/ftp-servers";
        if (geteuid() != 0) {
            m_reason = "proftpd and vsftpd with users of their own need root";
            return;
        }
        if (access((servers + "/usr/sbin/proftpd").c_str(), X_OK) != 0 ||
            access((servers + "/usr/sbin/vsftpd").c_str(), X_OK) != 0) {
            m_reason = "proftpd and vsftpd are not unpacked (scripts/install-deps.sh)";
            return;
        }
        const std::string script =
            std::string(CALORIX_SOURCE_DIR) + "/tests/publish/ftp/real_servers.py";
        std::string line;
        if (!m_process.Start({"/usr/bin/python3", script, servers, (m_work / "work").string(),
                              m_root.string(), m_user, kFtpPassword, m_user},
                             &line, true)) {
            m_reason = "cannot start real_servers.py";
            return;
        }
        m_ports = ParsePorts(
            line, {"proftpd13", "proftpd12", "proftpd_implicit", "vsftpd", "vsftpd_implicit"});
        if (m_ports.empty()) {
            m_reason = "proftpd or vsftpd did not start: " + line;
        }
    }

    tTempDir m_work;
    std::filesystem::path m_root;
    std::string m_user = "cxftp" + std::to_string(getpid());
    tPeerProcess m_process;
    std::map<std::string, uint16_t> m_ports;
    std::string m_reason;
};

}  // namespace cx::test

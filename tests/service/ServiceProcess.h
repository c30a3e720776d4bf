#pragma once
// Running cxservice (and the programs it supervises) from the service tests:
// a started program with its environment, folder and error output, waited
// for with a deadline and stopped when a test leaves early.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/PeerKeeper.h"

extern char** environ;

namespace cx::test {

// Polls `condition` every 20 ms until it holds or `limit` has passed.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class tProgramRun {
public:
    // Starts argv[0] (a path) in `folder` with the variables set (an empty
    // value clears one); its standard error goes to `errorFile`.
    tProgramRun(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& variables,
                const std::filesystem::path& folder, const std::filesystem::path& errorFile) {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            if (variables.count(entry.substr(0, entry.find('='))) == 0) {
                environment.push_back(entry);
            }
        }
        for (const auto& [name, value] : variables) {
            if (!value.empty()) environment.push_back(name + "=" + value);
        }
        // A new error file for each run; the program is a peer that ends
        // with the test program.
        ::close(::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        tPeerStart start;
        start.words = argv;
        start.environment = std::move(environment);
        start.errorFile = errorFile.string();
        start.folder = folder.string();
        m_pid = SpawnPeer(start);
    }
    ~tProgramRun() {
        if (m_pid <= 0 || m_exit) return;
        // A test that left early: the stop ends the programs in order.
        ::kill(m_pid, SIGTERM);
        if (!WaitForExit(std::chrono::seconds(20))) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    tProgramRun(const tProgramRun&) = delete;
    tProgramRun& operator=(const tProgramRun&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { ::kill(m_pid, signal); }

    // The exit code (or 128 + the signal that ended it) once it has ended
    // within `limit`.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
        if (m_exit) return m_exit;
        WaitUntil(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return m_exit;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

}  // namespace cx::test

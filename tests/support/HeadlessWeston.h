#pragma once
// A Wayland compositor without a screen (weston's headless backend) for one
// test program: its own runtime folder, a socket of its own name, started on
// first use and ended with the test program.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/PeerKeeper.h"
#include "support/TempDir.h"

namespace cx::test {

inline bool WestonInstalled() {
    return std::system("command -v weston >/dev/null 2>&1") == 0;
}

class tHeadlessWeston {
public:
    tHeadlessWeston() {
        ::chmod(m_runtime.Path().c_str(), 0700);
        tPeerStart start;
        start.words = {"weston", "--backend=headless-backend.so", "--socket=" + kSocket,
                       "--idle-time=0"};
        start.environment = std::vector<std::string>{
            "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + m_runtime.Path().string()};
        start.outputFile = (m_runtime / "weston.log").string();
        m_pid = SpawnPeer(start, &m_error);
        if (m_pid <= 0) return;
        // The socket is there once weston takes clients; a deadline only
        // guards against a compositor that never gets there.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(m_runtime / kSocket)) {
            if (std::chrono::steady_clock::now() > end || ::kill(m_pid, 0) != 0) {
                m_error = "weston did not start: " + m_runtime.Read("weston.log");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_ready = true;
    }

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    // What a client needs: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
    std::string RuntimeFolder() const { return m_runtime.Path().string(); }
    std::string Display() const { return kSocket; }

private:
    inline static const std::string kSocket = "calorix-test-wayland";
    tTempDir m_runtime;
    pid_t m_pid = -1;
    bool m_ready = false;
    std::string m_error;
};

}  // namespace cx::test

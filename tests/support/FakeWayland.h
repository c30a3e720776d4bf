#pragma once
// A socket where WAYLAND_DISPLAY points, for tests of what opens a display:
// each connection it takes is handed to `serve` on a thread of its own and
// closed afterwards.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace cx::test {

class tFakeWayland {
public:
    tFakeWayland(const std::string& path, std::function<void(int)> serve)
        : m_serve(std::move(serve)) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd wait{m_fd, POLLIN, 0};
                if (::poll(&wait, 1, 50) <= 0) continue;
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0) continue;
                m_serve(client);
                ::close(client);
            }
        });
    }
    ~tFakeWayland() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

private:
    std::function<void(int)> m_serve;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace cx::test

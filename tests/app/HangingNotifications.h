#pragma once
// Session buses whose notification service never answers: a private bus on
// which a deaf service holds the name, one that starts a service on demand
// that never takes its name (its program sleeps; it ends with the bus's
// process group), and a socket that accepts connections and never says a
// word.
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include <memory>
#include <string>

#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace cx::test {

// Takes the notification service's name on a bus and never answers a call.
class tDeafNotificationService {
public:
    explicit tDeafNotificationService(const std::string& address) {
        if (sd_bus_new(&m_bus) < 0) return;
        sd_bus_set_address(m_bus, address.c_str());
        sd_bus_set_bus_client(m_bus, 1);
        if (sd_bus_start(m_bus) < 0) return;
        m_ready = sd_bus_request_name(m_bus, "org.freedesktop.Notifications", 0) >= 0;
    }
    ~tDeafNotificationService() {
        if (m_bus != nullptr) sd_bus_close_unref(m_bus);
    }
    tDeafNotificationService(const tDeafNotificationService&) = delete;
    tDeafNotificationService& operator=(const tDeafNotificationService&) = delete;
    bool Ready() const { return m_ready; }

private:
    sd_bus* m_bus = nullptr;
    bool m_ready = false;
};

enum class tHangingKind { Deaf, NeverStarts, MuteBus };

inline const char* NameOf(tHangingKind kind) {
    return kind == tHangingKind::Deaf          ? "a deaf service"
           : kind == tHangingKind::NeverStarts ? "a service that never starts"
                                               : "a bus that never answers";
}

class tHangingNotificationBus {
public:
    explicit tHangingNotificationBus(tHangingKind kind) {
        if (kind == tHangingKind::MuteBus) {
            ListenMute();
            return;
        }
        const bool activatable = kind == tHangingKind::NeverStarts;
        m_dir.Write("services/org.freedesktop.Notifications.service",
                    "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/sleep 600\n");
        const std::string services =
            activatable ? "<servicedir>" + (m_dir / "services").string() + "</servicedir>" : "";
        m_dir.Write("bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                    "<auth>EXTERNAL</auth>" +
                        services +
                        "<policy context=\"default\"><allow send_destination=\"*\" "
                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                        "</policy></busconfig>\n");
        m_daemon = std::make_unique<tPrivateBus>((m_dir / "bus.conf").string());
        if (m_daemon->address.empty()) return;
        if (!activatable) {
            m_deaf = std::make_unique<tDeafNotificationService>(m_daemon->address);
            if (!m_deaf->Ready()) return;
        }
        address = m_daemon->address;
    }

    ~tHangingNotificationBus() {
        if (m_mute >= 0) ::close(m_mute);
    }
    tHangingNotificationBus(const tHangingNotificationBus&) = delete;
    tHangingNotificationBus& operator=(const tHangingNotificationBus&) = delete;

    // The bus's address; empty when it could not be set up.
    std::string address;

private:
    // Connections queue on the socket; none is ever accepted.
    void ListenMute() {
        const std::string path = (m_dir / "bus").string();
        m_mute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
        if (m_mute < 0 || ::bind(m_mute, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(m_mute, 64) != 0) {
            return;
        }
        address = "unix:path=" + path;
    }

    int m_mute = -1;
    tTempDir m_dir;
    std::unique_ptr<tPrivateBus> m_daemon;
    std::unique_ptr<tDeafNotificationService> m_deaf;
};

}  // namespace cx::test

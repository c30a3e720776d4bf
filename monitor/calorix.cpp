// calorix: the monitor. On a server, or with -headless, it runs here on
// QtCore alone; where a display can be reached it hands the start over to
// calorix-desktop, the same monitor with its windows, tray and menus. The
// one-shot switches (-close, -suspend, -poweroff, -checkforupdate, -exit) and
// the -wait are done here first, so they never load the widget libraries.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <systemd/sd-daemon.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/app/HeadlessBanner.h"
#include "monitor/app/HeadlessView.h"
#include "monitor/app/MonitorEntry.h"
#include "monitor/app/MonitorHelp.h"
#include "platform/ProgramInfo.h"
#include "platform/SystemInfo.h"
#include "settings/PrintableText.h"

namespace {

// Whether a local socket takes connections.
bool SocketListens(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const bool listens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return listens;
}

// Whether a display can be reached: a Wayland socket in the runtime folder,
// or a local X server's socket. A remote X display (host:n) is taken as
// reachable; the desktop program reports it when it is not.
bool DisplayReachable() {
    const std::string wayland = cx::EnvironmentValue("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        const std::string path = wayland.front() == '/'
                                     ? wayland
                                     : cx::EnvironmentValue("XDG_RUNTIME_DIR") + "/" + wayland;
        if (SocketListens(path, false)) return true;
    }
    const std::string display = cx::EnvironmentValue("DISPLAY");
    if (display.empty()) return false;
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix" && host.front() != '/') return true;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return SocketListens(socket, true) || SocketListens(socket, false);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // --help and --version answer before anything is started, read or written.
    if (const std::optional<int> code =
            cx::AnswerInfoSwitch(arguments, "calorix", cx::kMonitorHelp, true)) {
        return *code;
    }
    cx::tStartOptions options;
    if (const std::optional<int> code = cx::RunEntryCommands(arguments, options)) return *code;

    if (!options.switches.headless && DisplayReachable()) {
        const std::string desktop = options.programDirectory + "calorix-desktop";
        if (::access(desktop.c_str(), X_OK) == 0) {
            // The wait is done: the desktop program must not wait again.
            std::vector<std::string> handed = cx::WithoutWait(arguments);
            std::vector<char*> words{const_cast<char*>(desktop.c_str())};
            for (std::string& word : handed) words.push_back(word.data());
            words.push_back(nullptr);
            ::execv(desktop.c_str(), words.data());
            cx::PrintLine(stderr, "calorix: cannot start " + desktop + " (" +
                                      std::strerror(errno) + "); running headless");
        } else {
            cx::PrintLine(stderr,
                          "calorix: calorix-desktop is not installed beside calorix; running "
                          "headless");
        }
    }

    QCoreApplication application(argc, argv);
    cx::tHeadlessView view;
    cx::tMonitorServices services;
    services.publish = true;  // uploads, the web server and the update check
    // The event loop runs only once the monitor has started (a second start
    // ends before it): then the terminal learns where its files are, and
    // systemd (a Type=notify unit) that it is ready.
    bool started = false;
    QTimer::singleShot(0, [&] {
        started = true;
        std::fputs(cx::HeadlessBannerText(options.settingsDirectory, argv[0]).c_str(), stderr);
        std::fflush(stderr);
        sd_notify(0, "READY=1");
    });
    const int code = cx::RunMonitor(options, view, services);
    if (started) std::fputs(cx::HeadlessEndText(code).c_str(), stderr);
    return code;
}

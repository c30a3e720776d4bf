// Opening a display once, with a time limit, before the windows are started
// there. The X connection goes through libxcb, loaded at run time (as the
// idle time's libraries are), so the headless monitor never maps it; the
// Wayland round trip is the protocol's first request, written by hand.
#include "platform/Display.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/SystemInfo.h"

namespace cx {

namespace {

using tXcbConnect = void* (*)(const char*, int*);
using tXcbHasError = int (*)(void*);
using tXcbDisconnect = void (*)(void*);

// libxcb's reasons for a failed connection (xcb.h's XCB_CONN_* values).
const char* XcbErrorText(int code) {
    switch (code) {
        case 1:
            return "the server refused the connection or broke it";
        case 2:
            return "an extension is not supported";
        case 3:
            return "out of memory";
        case 4:
            return "a request was too long";
        case 5:
            return "the display name is invalid, or the server refused the authorisation";
        case 6:
            return "no such screen";
        case 7:
            return "a descriptor could not be passed";
    }
    return "the connection failed";
}

// The part of QT_QPA_PLATFORM that names the first platform: "xcb" of
// "xcb:option;wayland".
std::string FirstPlatform(const std::string& value) {
    std::string first = value.substr(0, value.find(';'));
    return first.substr(0, first.find(':'));
}

bool HasWaylandPlugin(const std::vector<std::string>& pluginFolders) {
    std::error_code code;
    for (const std::string& folder : pluginFolders) {
        if (folder.empty()) continue;
        for (const char* name : {"platforms/libqwayland-generic.so", "libqwayland-generic.so"}) {
            if (std::filesystem::exists(std::filesystem::path(folder) / name, code)) return true;
        }
    }
    return false;
}

}  // namespace

bool WaylandAnswers(std::chrono::milliseconds timeout, std::string& reason) {
    const std::string name = EnvironmentValue("WAYLAND_DISPLAY");
    if (name.empty()) {
        reason = "WAYLAND_DISPLAY is not set";
        return false;
    }
    const std::string runtimeDir = EnvironmentValue("XDG_RUNTIME_DIR");
    if (name.front() != '/' && runtimeDir.empty()) {
        reason = "XDG_RUNTIME_DIR is not set for WAYLAND_DISPLAY " + name;
        return false;
    }
    const std::string path = name.front() == '/' ? name : runtimeDir + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        reason = "the Wayland socket path is too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const auto fail = [&](const std::string& why) {
        reason = "the Wayland compositor at " + path + " " + why;
        ::close(fd);
        return false;
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail(std::string("cannot be reached: ") + std::strerror(errno));
    }
    // wl_display.sync (object 1, opcode 0, 12 bytes) with the new callback
    // object 2: a compositor answers with the callback's "done" event and
    // the display's "delete_id", both addressed to object 2 or 1.
    const uint32_t request[3] = {1, (12u << 16) | 0u, 2};
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        return fail(std::string("does not take requests: ") + std::strerror(errno));
    }
    pollfd wait{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return fail("does not answer");
    uint32_t header[2] = {};
    if (::recv(fd, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) {
        return fail("closed the connection");
    }
    const uint32_t size = header[1] >> 16;
    if ((header[0] != 1 && header[0] != 2) || size < 8) return fail("does not speak Wayland");
    ::close(fd);
    return true;
}

bool XServerAccepts(const std::string& display, std::chrono::milliseconds timeout,
                    std::string& reason) {
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        reason = "libxcb is not installed";
        return false;
    }
    const auto connect = reinterpret_cast<tXcbConnect>(::dlsym(library, "xcb_connect"));
    const auto hasError =
        reinterpret_cast<tXcbHasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<tXcbDisconnect>(::dlsym(library, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) {
        reason = "libxcb lacks its connection functions";
        return false;
    }
    // A remote host that never answers would hold the start for minutes:
    // the connection is tried on a thread of its own, which is left behind
    // (and ends with its connect) when it takes too long. The library stays
    // loaded for it.
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> error = result->get_future();
    //
    // An X server without -noreset starts over when its last client leaves,
    // and drops a connection that arrives in that moment: a refused
    // connection is tried twice more, a fifth of a second apart.
    std::thread([=] {
        int code = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            void* connection = connect(display.c_str(), nullptr);
            code = hasError(connection);
            disconnect(connection);
            if (code != 1) break;
        }
        result->set_value(code);
    }).detach();
    if (error.wait_for(timeout) != std::future_status::ready) {
        reason = "the X server " + display + " does not answer";
        return false;
    }
    if (const int code = error.get(); code != 0) {
        reason = "the X server " + display + " cannot be opened: " + XcbErrorText(code);
        return false;
    }
    return true;
}

tDisplayChoice ChooseDisplay(const std::vector<std::string>& pluginFolders,
                             std::chrono::milliseconds timeout) {
    tDisplayChoice choice;
    const auto add = [&](const std::string& reason) {
        if (!choice.reasons.empty()) choice.reasons += "; ";
        choice.reasons += reason;
    };
    const std::string named = FirstPlatform(EnvironmentValue("QT_QPA_PLATFORM"));
    const std::string display = EnvironmentValue("DISPLAY");
    const bool waylandSet = !EnvironmentValue("WAYLAND_DISPLAY").empty();

    std::string reason;
    const auto tryWayland = [&] {
        if (!HasWaylandPlugin(pluginFolders)) {
            add("Qt's Wayland platform plugin (qt6-wayland) is not installed");
            return false;
        }
        if (WaylandAnswers(timeout, reason)) return true;
        add(reason);
        return false;
    };
    const auto tryX = [&] {
        if (display.empty()) {
            add("DISPLAY is not set");
            return false;
        }
        if (XServerAccepts(display, timeout, reason)) return true;
        add(reason);
        return false;
    };

    if (named == "wayland" || named.starts_with("wayland-")) {
        if (tryWayland()) choice.platform = EnvironmentValue("QT_QPA_PLATFORM");
        return choice;
    }
    if (named == "xcb") {
        if (tryX()) choice.platform = EnvironmentValue("QT_QPA_PLATFORM");
        return choice;
    }
    if (!named.empty()) {
        // A platform without a display server (offscreen, vnc, a frame
        // buffer) is the user's own choice.
        choice.platform = EnvironmentValue("QT_QPA_PLATFORM");
        return choice;
    }
    if (waylandSet && tryWayland()) {
        choice.platform = "wayland";
    } else if (tryX()) {
        choice.platform = "xcb";
    }
    return choice;
}

}  // namespace cx

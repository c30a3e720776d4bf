#pragma once
// Which display the desktop monitor can really open. A display socket that
// takes connections is not enough: an X server may refuse the authorisation,
// a remote host may not answer, a Wayland socket may be no compositor, and
// Qt's Wayland platform plugin may not be installed. The desktop program
// cannot survive any of these (its toolkit aborts), so the monitor opens the
// display once itself before it starts its windows there.
#include <chrono>
#include <string>
#include <vector>

namespace cx {

struct tDisplayChoice {
    // The Qt platform to run the windows on ("wayland", "xcb", or what the
    // user set in QT_QPA_PLATFORM); empty when no display can be opened.
    std::string platform;
    // Why each display that was tried cannot be opened.
    std::string reasons;
};

// Chooses the display from the environment: the platform the user named in
// QT_QPA_PLATFORM (xcb and wayland are tried; others, such as offscreen, are
// taken as they stand); else Wayland where WAYLAND_DISPLAY names a compositor
// that answers and `pluginFolders` (Qt's plugin folders) hold its platform
// plugin; else X where DISPLAY names a server that accepts this client.
// Each try gives up after `timeout`.
tDisplayChoice ChooseDisplay(const std::vector<std::string>& pluginFolders,
                             std::chrono::milliseconds timeout);

// Whether the Wayland compositor at WAYLAND_DISPLAY answers a round trip
// within `timeout`; `reason` says why not.
bool WaylandAnswers(std::chrono::milliseconds timeout, std::string& reason);

// Whether the X server at `display` accepts this client within `timeout`
// (with the user's Xauthority); `reason` says why not.
bool XServerAccepts(const std::string& display, std::chrono::milliseconds timeout,
                    std::string& reason);

}  // namespace cx

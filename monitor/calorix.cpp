// calorix: the monitor. On a server, or with -headless, it runs here on
// QtCore alone; where a display can be reached it hands the start over to
// calorix-desktop, the same monitor with its windows, tray and menus. The
// one-shot switches (-close, -suspend, -poweroff, -checkforupdate, -exit) and
// the -wait are done here first, so they never load the widget libraries.
#include <unistd.h>

#include <systemd/sd-daemon.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/app/HeadlessBanner.h"
#include "monitor/app/HeadlessView.h"
#include "monitor/app/MonitorEntry.h"
#include "monitor/app/MonitorHelp.h"
#include "platform/Display.h"
#include "platform/Paths.h"
#include "platform/ProgramInfo.h"
#include "platform/SystemInfo.h"
#include "settings/PrintableText.h"

namespace {

// How long opening a display may hold the start: a remote X server that does
// not answer must not keep the monitor from running headless.
constexpr std::chrono::seconds kDisplayTimeout{10};

// The folders in which Qt looks for its platform plugins.
std::vector<std::string> QtPluginFolders(const std::string& programDirectory) {
    std::vector<std::string> folders{QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString(),
                                     cx::EnvironmentValue("QT_QPA_PLATFORM_PLUGIN_PATH"),
                                     programDirectory};
    const std::string extra = cx::EnvironmentValue("QT_PLUGIN_PATH");
    for (size_t start = 0; start <= extra.size();) {
        const size_t colon = std::min(extra.find(':', start), extra.size());
        folders.push_back(extra.substr(start, colon - start));
        start = colon + 1;
    }
    return folders;
}

// The Qt platform the desktop program can really open, or empty. Without
// any display named the monitor runs headless without a word; a display
// that is named but cannot be opened is said on stderr.
std::string DesktopPlatform(const std::string& programDirectory) {
    if (cx::EnvironmentValue("DISPLAY").empty() &&
        cx::EnvironmentValue("WAYLAND_DISPLAY").empty() &&
        cx::EnvironmentValue("QT_QPA_PLATFORM").empty()) {
        return {};
    }
    const cx::tDisplayChoice choice =
        cx::ChooseDisplay(QtPluginFolders(programDirectory), kDisplayTimeout);
    if (choice.platform.empty()) {
        std::fprintf(stderr, "calorix: no display can be opened (%s); running headless\n",
                     choice.reasons.c_str());
    }
    return choice.platform;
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

    const std::string platform =
        options.switches.headless ? std::string() : DesktopPlatform(options.programDirectory);
    if (!platform.empty()) {
        const std::string desktop = options.programDirectory + "calorix-desktop";
        if (::access(desktop.c_str(), X_OK) == 0) {
            // The windows go to the display that was opened here.
            ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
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
        // The system unit's monitor keeps its runtime folder apart from
        // root's own monitors, and is stopped through systemd.
        const bool systemService = cx::RuntimeFolder() == cx::ServiceRuntimeFolder();
        std::fputs(
            cx::HeadlessBannerText(options.settingsDirectory, argv[0], systemService).c_str(),
            stderr);
        std::fflush(stderr);
        sd_notify(0, "READY=1");
    });
    const int code = cx::RunMonitor(options, view, services);
    if (started) std::fputs(cx::HeadlessEndText(code).c_str(), stderr);
    return code;
}

#include "monitor/app/MonitorEntry.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "monitor/app/EntryMessages.h"
#include "monitor/app/ExitGuard.h"
#include "platform/FileLimit.h"
#include "platform/Paths.h"
#include "platform/Power.h"
#include "settings/Directories.h"
#include "settings/IniFile.h"
#include "settings/PrintableText.h"
#include "settings/SettingsFiles.h"
#include "settings/ShellHelpers.h"

namespace cx {

namespace {

// Qt's own warnings may carry outside text (a file or host name); they reach
// the terminal through the same printable rule as the monitor's own lines.
void PrintQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    PrintLine(stderr, message.toStdString());
}

}  // namespace

bool CloseRunningMonitor(const std::string& runtimeFolder) {
    const tMessageBus bus(runtimeFolder);
    if (!bus.FindWindow(kMonitorWindowClass)) return false;
    bus.SendMessage(kMonitorWindowClass, {WM_QUERYENDSESSION, 0, 0}, kCloseAnswerTimeout);
    // A monitor that closed on the first message has left the bus already,
    // so this finds no window and returns at once.
    bus.SendMessage(kMonitorWindowClass, {WM_CLOSE, 0, 0}, kCloseAnswerTimeout);
    return true;
}

std::optional<int> RunEntryCommands(const std::vector<std::string>& arguments,
                                    tStartOptions& options) {
    options.switches = ParseCommandLine(arguments);
    switch (options.switches.oneShot) {
        case tOneShot::Close: {
            if (options.switches.service) {
                // The system service's monitor, in the service's runtime
                // folder: root reaches it there to end its countdown.
                const std::string folder = ServiceRuntimeFolder();
                // Only root and the service's user may enter it: anyone else
                // learns that, not that no service runs.
                if (::access(folder.c_str(), X_OK) != 0 && errno != ENOENT) {
                    std::fprintf(
                        stderr,
                        "calorix: the system service's monitor cannot be reached in %s: %s\n",
                        folder.c_str(), std::strerror(errno));
                    return 1;
                }
                if (!CloseRunningMonitor(folder)) SayNoServiceMonitorToClose(folder);
                return 0;
            }
            // The monitor to close is the one running on this settings
            // folder, wherever its bus is.
            if (options.programDirectory.empty()) options.programDirectory = ProgramDirectory();
            const std::string settings =
                options.settingsDirectory.empty()
                    ? CurrentSettingsDirectory(options.programDirectory, AllUsersDataFolder())
                    : options.settingsDirectory;
            const tRuntimeFolder own = options.runtimeFolder.empty()
                                           ? FindRuntimeFolder()
                                           : tRuntimeFolder{options.runtimeFolder, {}};
            const std::string busFolder = MonitorBusFolder(settings, own.path);
            if (busFolder.empty()) {
                ReportStartError(own.error);
                return 1;
            }
            if (!CloseRunningMonitor(busFolder)) {
                SayNoMonitorToClose(tMessageBus(ServiceRuntimeFolder())
                                        .FindWindow(kMonitorWindowClass)
                                        .has_value());
            }
            return 0;
        }
        case tOneShot::Suspend:
            SuspendMachine(DefaultPowerBackend(), kSuspendStandby, false);
            return 0;
        case tOneShot::PowerOff:
            ShutdownWindows(DefaultPowerBackend(), EWX_SHUTDOWN | EWX_POWEROFF);
            return 0;
        case tOneShot::None:
            break;
    }
    for (unsigned left = options.switches.waitSeconds; left > 0;) left = ::sleep(left);

    if (options.programDirectory.empty()) options.programDirectory = ProgramDirectory();
    // A copied /sys and /proc tree stands in for the machine's own: the
    // fleet tests run many monitors on made-up sensors so.
    if (const char* root = std::getenv("CALORIX_SYSTEM_ROOT"); root != nullptr && *root != '\0') {
        options.systemRoot = root;
    }
    // Until the settings folder is known the event log has no home of its
    // own; what the folder rule reports goes where the shared folder would be.
    const bool debug = options.switches.debug;
    const tEventLog events(SharedSettingsFolder(AllUsersDataFolder()) + "CXEvents.txt", debug);
    if (options.settingsDirectory.empty()) {
        options.settingsDirectory = EnterSettingsDirectory(options.programDirectory, events);
        options.settingsFallback = SettingsFallbackReason(
            options.programDirectory, AllUsersDataFolder(), options.settingsDirectory);
    } else {
        std::error_code code;
        std::filesystem::current_path(options.settingsDirectory, code);
    }

    if (options.switches.checkForUpdate) {
        // The request is stored for the monitor's next start; nothing runs.
        try {
            const std::filesystem::path clientIni =
                std::filesystem::path(options.settingsDirectory) / kClientIni;
            bool readError = false;
            tIniFile ini = tIniFile::Load(clientIni, &readError);
            if (!readError) {
                ini.WriteBool("Misc", "CheckForUpdate", true);
                ini.Save(clientIni);
            }
        } catch (const std::exception&) {
            // The request is a hint; failing to store it ends the start all the same.
        }
        return 0;
    }
    if (options.switches.exitOnly) return 0;

    // Without a runtime folder of its own the monitor has no lock and no
    // bus: that is an error to report, never a second start.
    if (options.runtimeFolder.empty()) {
        tRuntimeFolder found = FindRuntimeFolder();
        if (found.path.empty()) {
            ReportStartError(found.error);
            return 1;
        }
        options.runtimeFolder = std::move(found.path);
    }
    return std::nullopt;
}

int RunMonitor(const tStartOptions& options, IMonitorView& view, tMonitorServices services) {
    qInstallMessageHandler(PrintQtMessage);
    // The web server's clients and the monitor's own files share one limit;
    // the server keeps a reserve of it for the monitor (see tHttpServer).
    RaiseOpenFileLimit();
    tMonitorApp app(options, view, services);
    // A library that ends the process under the life (Qt's X11 connection
    // when the display goes away) lets the life end in order first.
    const tExitGuard exitGuard([&app] { app.EndAtProcessExit(); });
    if (std::optional<int> code = app.Start()) return *code;
    const int result = QCoreApplication::exec();
    // An event loop that ended some other way still closes in order.
    if (!app.Closed()) app.QueryEndSession();
    return result;
}

}  // namespace cx

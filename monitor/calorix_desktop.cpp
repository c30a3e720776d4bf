// calorix-desktop: the monitor with its windows, tray icon and menus. `calorix`
// hands a start over to it where a display can be reached; the life is the
// same, only the view differs.
#include <QApplication>

#include <string>
#include <vector>

#include "monitor/app/MonitorEntry.h"
#include "monitor/app/MonitorHelp.h"
#include "monitor/shell/DesktopView.h"
#include "platform/ProgramInfo.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // --help and --version answer before anything is started, read or written.
    if (const std::optional<int> code =
            cx::AnswerInfoSwitch(arguments, "calorix-desktop", cx::kMonitorHelp, true)) {
        return *code;
    }
    cx::tStartOptions options;
    if (const std::optional<int> code = cx::RunEntryCommands(arguments, options)) return *code;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calorix"));
    QApplication::setDesktopFileName(QStringLiteral("calorix"));
    cx::tDesktopView view;
    cx::tMonitorServices services;
    services.publish = true;  // uploads, the web server and the update check
    return cx::RunMonitor(options, view, services);
}

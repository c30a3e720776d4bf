// cxservice: keeps the monitor (or the programs of CXService.ini) running as
// a systemd service. -I installs and starts the unit, -D stops and removes it,
// -L turns the log on, -N runs the supervisor in this console, -S is accepted;
// without arguments the program is the service itself.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "platform/ProgramInfo.h"
#include "service/CommandLine.h"
#include "service/ServiceError.h"
#include "service/ServiceMain.h"
#include "service/SystemdUnit.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: cxservice [-I | -D | [-L] -N | -S]\n"
    "Keeps the calorix monitor (or every program line of CXService.ini beside it)\n"
    "running under systemd. Without a switch it is the service itself. Each\n"
    "switch is also taken with '/' and in either case; they act from left to right.\n"
    "\n"
    "  -I         write /etc/systemd/system/cxservice.service, enable and start it (root)\n"
    "  -D         stop, disable and remove that unit (root)\n"
    "  -L         write CXService.log in the current folder from here on\n"
    "  -N         run the supervision in this console until Ctrl+C\n"
    "  -S         accepted, does nothing\n"
    "  --help     show this text and end\n"
    "  --version  show the version and the build's commit and end\n"
    "\n"
    "Exit status: 0, or 1 with a message for a bad switch or a failed step.\n"
    "See cxservice(8).\n";

std::string CurrentLogFile() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string(cx::kServiceLogFile) : (here / cx::kServiceLogFile).string();
}

int RunSupervisor(bool log, bool console) {
    const cx::tServiceLog serviceLog(log, CurrentLogFile());
    return cx::RunServiceMain(serviceLog, console, [&](cx::ISupervisorWait& wait) {
        return cx::RunSupervisorBody(wait, serviceLog);
    });
}

int Run(int argc, char** argv) {
    if (argc <= 1) {
        // The service itself: its start parameters come from the unit's environment.
        const char* parameters = std::getenv(cx::kServiceParametersVariable);
        const bool log =
            parameters != nullptr && cx::StartParametersAskForLog(cx::SplitCommandLine(parameters));
        return RunSupervisor(log, false);
    }
    if (const std::optional<int> code = cx::AnswerInfoSwitch(
            std::vector<std::string>(argv + 1, argv + argc), "cxservice", kHelp)) {
        return *code;
    }
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        cx::tServiceSwitch which{};
        try {
            which = cx::ParseServiceSwitch(argv[i]);
        } catch (const cx::tServiceError& error) {
            std::fprintf(stderr, "cxservice: %s\nTry 'cxservice --help'.\n", error.what());
            return 1;
        }
        switch (which) {
            case cx::tServiceSwitch::Install: {
                std::error_code ec;
                const std::filesystem::path self =
                    std::filesystem::read_symlink("/proc/self/exe", ec);
                if (ec) throw cx::tServiceError::FromErrno(ec.value(), "/proc/self/exe");
                cx::InstallService(cx::SystemdRoot(), self.string());
                break;
            }
            case cx::tServiceSwitch::Uninstall:
                cx::UninstallService(cx::SystemdRoot());
                break;
            case cx::tServiceSwitch::Log:
                log = true;
                break;
            case cx::tServiceSwitch::Console:
                RunSupervisor(log, true);
                break;
            case cx::tServiceSwitch::Spare:
                break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that only the control loop takes the controls.
    cx::BlockControlSignals();
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cxservice: %s\n", error.what());
        return 1;
    }
}

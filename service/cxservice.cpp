// cxservice: keeps the monitor (or the programs of CXService.ini) running as
// a systemd service. -I installs and starts the unit, -D stops and removes it,
// -L turns the log on, -N runs the supervisor in this console, -S is accepted;
// without arguments the program is the service itself.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Processes.h"
#include "service/CommandLine.h"
#include "service/ServiceError.h"
#include "service/ServiceMain.h"
#include "service/SystemdUnit.h"

namespace {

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
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        switch (cx::ParseServiceSwitch(argv[i])) {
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

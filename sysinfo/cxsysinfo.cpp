// cxsysinfo: the live system information window. The monitor starts it with
// the argument "1" and closes it over the message bus; it ends at once with
// exit code 255 when another one runs or the monitor does not.
#include <string>
#include <vector>

#include "platform/ProgramInfo.h"
#include "sysinfo/SysInfoProgram.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: cxsysinfo [1]\n"
    "The live system information window of the calorix monitor: processor,\n"
    "memory, network and disk figures, refreshed every second. It runs beside a\n"
    "running monitor (whose menu starts it) and once per user; the argument the\n"
    "monitor passes is not used.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and the build's commit and end\n"
    "\n"
    "Exit status: 0 when the window was closed; 255 when no monitor runs or\n"
    "another viewer is open. See cxsysinfo(1).\n";

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = cx::AnswerInfoSwitch(
            std::vector<std::string>(argv + 1, argv + argc), "cxsysinfo", kHelp)) {
        return *code;
    }
    return cx::RunSysInfo(argc, argv);
}

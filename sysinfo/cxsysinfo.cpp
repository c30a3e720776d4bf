// cxsysinfo: the live system information window. The monitor starts it with
// the argument "1" and closes it over the message bus; it ends at once with
// exit code 255 when another one runs or the monitor does not.
#include "sysinfo/SysInfoProgram.h"

int main(int argc, char** argv) {
    return cx::RunSysInfo(argc, argv);
}

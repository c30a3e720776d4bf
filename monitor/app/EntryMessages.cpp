#include "monitor/app/EntryMessages.h"

#include <cstdio>

namespace cx {

void SayAlreadyRunning() {
    std::fputs("calorix: the monitor is already running; it was brought to the front\n", stderr);
}

void SayNoMonitorToClose() {
    std::fputs("calorix: no monitor is running, nothing to close\n", stderr);
}

}  // namespace cx

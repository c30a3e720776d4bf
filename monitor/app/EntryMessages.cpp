/*
 * Writes the fixed lines for a start that ended without a monitor of its own to standard error,
 * each beginning "calorix:" and ending in a newline; none of them returns anything or touches an
 * exit code.
 */
#include "monitor/app/EntryMessages.h"

#include <cstdio>

namespace cx {

void SayAlreadyRunning() {
    std::fputs("calorix: the monitor is already running; it was brought to the front\n", stderr);
}

// With the default false only the plain line is written; true adds how the service's monitor is
// closed.
void SayNoMonitorToClose(bool serviceRuns) {
    std::fputs(serviceRuns ? "calorix: no monitor of yours is running, nothing to close; the "
                             "system service's monitor is closed with 'calorix -service -close'\n"
                           : "calorix: no monitor is running, nothing to close\n",
               stderr);
}

void SayNoServiceMonitorToClose(const std::string& folder) {
    std::fprintf(stderr,
                 "calorix: no monitor of the system service is running (nothing in %s), "
                 "nothing to close\n",
                 folder.c_str());
}

}  // namespace cx

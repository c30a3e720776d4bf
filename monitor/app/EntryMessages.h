#pragma once
// The lines the monitor's start writes to standard error where a user looks
// for them: why a start ended without a monitor of its own. The exit codes
// stay what they are; these only say what happened.
#include <string>

namespace cx {

// A second start: the running monitor was asked to come to the front.
void SayAlreadyRunning();

// -close found no monitor to close. With `serviceRuns` the system service's
// monitor runs: the line says how that one is reached.
void SayNoMonitorToClose(bool serviceRuns = false);

// -service -close found no monitor in the service's runtime folder `folder`.
void SayNoServiceMonitorToClose(const std::string& folder);

}  // namespace cx

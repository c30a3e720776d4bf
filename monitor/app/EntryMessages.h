#pragma once
// The lines the monitor's start writes to standard error where a user looks
// for them: why a start ended without a monitor of its own. The exit codes
// stay what they are; these only say what happened.
namespace cx {

// A second start: the running monitor was asked to come to the front.
void SayAlreadyRunning();

// -close found no monitor to close.
void SayNoMonitorToClose();

}  // namespace cx

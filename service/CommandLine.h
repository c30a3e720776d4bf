#pragma once
// The switches of cxservice: each argument is exactly two characters, '-' or
// '/' and a letter, in any case. They are handled from left to right.
#include <string>
#include <vector>

namespace cx {

enum class tServiceSwitch {
    Install,    // -I: write, enable and start the unit
    Uninstall,  // -D: stop, disable and remove the unit
    Log,        // -L: write CXService.log lines from here on
    Console,    // -N: run the supervisor in this console
    Spare,      // -S: accepted, no effect
};

// The switch one argument names. Throws tServiceError with "Invalid parameter
// <arg>" when it is not a two-character switch, and "Unknown switch <arg>"
// for a letter that names none.
tServiceSwitch ParseServiceSwitch(const std::string& argument);

// Whether the start parameters of the service (the words the unit's
// environment passes) ask for the log: a two-character "-L" or "/L".
bool StartParametersAskForLog(const std::vector<std::string>& parameters);

}  // namespace cx

#pragma once
// The monitor's command line. Every argument is lower-cased and compared in
// full, with a "-", a "--" and a "/" form of each switch; arguments are examined from
// the first to the last and one that matches nothing is ignored. The power
// and close switches act at once: parsing stops there, so nothing after them
// counts.
#include <cstdint>
#include <string>
#include <vector>

namespace cx {

// The switch that ends the start at once.
enum class tOneShot { None, Close, Suspend, PowerOff };

struct tCommandLine {
    tOneShot oneShot = tOneShot::None;
    bool debug = false;
    bool expert = false;
    bool zeroValue = false;
    bool dontForcePO = false;
    bool exitOnly = false;
    bool checkForUpdate = false;
    // Our own switch: no windows even where a display is.
    bool headless = false;
    // Our own switch: -close speaks to the system service's monitor (in its
    // own runtime folder) instead of this user's. It counts wherever it
    // stands, also after the -close.
    bool service = false;
    // Seconds to sleep before anything else is done.
    uint16_t waitSeconds = 0;
};

// Examines the arguments (without the program name). "-wait" reads the next
// argument as whole seconds (0 when it is not a number, or when there is no
// next argument); that argument is then examined as a switch in its own turn.
tCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The arguments with every "-wait" ("/wait") left out, for handing the start
// on to the desktop program after the wait has been done here. The number
// after it stays: on its own it is an argument that matches nothing.
std::vector<std::string> WithoutWait(const std::vector<std::string>& arguments);

}  // namespace cx

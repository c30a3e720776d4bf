#pragma once
// The editor's command line: the page to show first, then the debug and the
// expert flag as the monitor passes them ("7 D -").
#include <optional>
#include <string>
#include <vector>

namespace cx {

// The pages of the dialog, numbered as the command line names them; Misc,
// the general page, has no number of its own.
enum class tOptionsPage {
    ServerData = 1,
    Imgs,
    Colors,
    Temperatures,
    Voltages,
    Fans,
    MemCPU,
    Net,
    Disk,
    PowerOff,
    Mailing,
    Debug,
    Expert,
    Misc,
};

struct tOptionsStart {
    tOptionsPage page = tOptionsPage::Misc;
    bool debug = false;      // the Debug setting after the arguments
    bool expert = false;     // the expert flag
    bool showDebug = true;   // whether the Debug page is offered
    bool showExpert = true;  // whether the Expert page is offered
};

// Nothing without any argument (the program then ends). With three or more
// arguments the second sets the debug flag ("D") and the third the expert
// flag ("E"), each also deciding whether its page is offered; with fewer both
// pages stay and the debug flag keeps `loadedDebug`, the expert flag is off.
// The first argument names the page ("1" ... "13"); anything else, and "12" or
// "13" while their flag is off, shows the general page.
std::optional<tOptionsStart> ParseOptionsArguments(const std::vector<std::string>& arguments,
                                                   bool loadedDebug);

}  // namespace cx

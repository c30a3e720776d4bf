/*
 * Holds the usage text printed for --help: the switches, where the settings, histories and
 * pictures lie, and the exit status.
 */
#include "monitor/app/MonitorHelp.h"

namespace cx {

// Adjacent literals are joined into one string at compile time. The view refers to a string
// literal, which lives for the whole program, so it never dangles; its initializer is a constant
// expression, so it is set before any dynamic initialization and can be read from other static
// objects. The switch list here is only text: changing it alters nothing the command line accepts.
const std::string_view kMonitorHelp =
    "Usage: calorix [SWITCH]...\n"
    "The hardware and system monitor. Where a display can be reached it runs with\n"
    "its tray icon and windows (calorix-desktop); on a server, over SSH or with\n"
    "--headless it runs headless in the foreground until SIGINT, SIGTERM, SIGHUP\n"
    "or 'calorix --close'. A second start brings the running monitor to the front.\n"
    "Every switch is also taken with one dash or a slash (-close, /close), in any case.\n"
    "\n"
    "  --headless        no windows even where a display is\n"
    "  --close           close the running monitor in order (histories written first)\n"
    "  --suspend         suspend the machine (standby) and end\n"
    "  --poweroff        power the machine off and end\n"
    "  --debug           write the event log CXEvents.txt in the settings folder\n"
    "  --expert          show the expert menu entries\n"
    "  --wait N          sleep N seconds before anything else\n"
    "  --exit            end after the wait, before the monitor starts\n"
    "  --checkforupdate  ask for a newer version at the next start, then end\n"
    "  --zerovalue       show readings of 0 instead of leaving them out\n"
    "  --dontforcepo     the emergency power-off does not force the machine off\n"
    "                    (programs that refuse to end can keep it on)\n"
    "  --help            show this text and end\n"
    "  --version         show the version and the build's commit and end\n"
    "\n"
    "Settings: CXClient.ini, CXDisplay.ini and CXServer.ini in the settings folder\n"
    "(beside the program when the file 'oldsettingsdir' lies there, else\n"
    "/var/lib/Calorix/ for root or $XDG_DATA_HOME/Calorix/, by default\n"
    "~/.local/share/Calorix/). Histories Calorix8h, Calorix7d and Calorix1a\n"
    "(.log6/.log7) and the pictures lie there as well. See calorix(1).\n"
    "\n"
    "Exit status: 0 when the monitor ended in order or a switch was done;\n"
    "1 when it could not start.\n";

}  // namespace cx

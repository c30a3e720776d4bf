#pragma once
// Loading and saving the in-memory settings: the three INI files of the
// settings directory, the autostart entry and the notice to a running monitor
// that the files changed.
#include <string>
#include <string_view>

#include "platform/Autostart.h"
#include "platform/MessageBus.h"
#include "platform/Power.h"
#include "settings/EventLog.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace cx {

inline constexpr std::string_view kClientIni = "CXClient.ini";
inline constexpr std::string_view kDisplayIni = "CXDisplay.ini";
inline constexpr std::string_view kServerIni = "CXServer.ini";
// The monitor's main window: the one told when the settings files change.
inline constexpr std::string_view kMonitorWindowClass = "TfrmCalorixMain";

// Everything LoadSettings and SaveSettings reach beyond the settings
// themselves; each program builds one, a test builds one on temporary folders.
struct tSettingsContext {
    std::string settingsDirectory;  // with trailing '/'
    std::string programDirectory;   // with trailing '/'
    const tEventLog& events;
    const tAutostart& autostart;
    IPowerBackend& power;
    const tMessageBus& messageBus;
    std::string userName;  // the account the process runs as
};

// The folder [Misc] TextfileDir names, with a trailing '/': blanks around it
// are dropped, a relative path lies in `settingsDirectory` (the monitor's
// working folder is nothing an admin chooses); empty or blank: off.
std::string TextfileFolderRule(const std::string& text, const std::string& settingsDirectory);

// Whether the account is the system account: "SYSTEM" there, "root" here.
bool IsServiceAccount(std::string_view userName);

// What a load may do to the files it reads.
enum class tSettingsLoad {
    // The monitor and the editor: a plain-text password found in CXServer.ini
    // is replaced there by its scrambled form, and the autostart entries are
    // put in order (the system account never starts with a session).
    Tidy,
    // A program that only shows what it reads: nothing on disk changes, no
    // file and no folder is written, created or removed.
    ReadOnly,
};

// Fills `settings` and its derived values from the three files and the
// autostart entry. Raises nothing: problems go to the event log ("rr1 ",
// "rr2 ", "rr3 ", "rr4 ", "rr8 "), and the fields of a step that
// failed keep their previous values.
void LoadSettings(tSettings& settings, const tSettingsContext& context,
                  tSettingsLoad mode = tSettingsLoad::Tidy);

// Which of the files SaveSettings wrote. A file that could not be written
// is left exactly as it was.
struct tSaveResult {
    bool client = false;
    bool display = false;
    bool server = false;
    bool AllWritten() const { return client && display && server; }
};

// Writes the settings into the three files (keys the program does not know
// survive), brings the autostart entry in line with the autostart flag and,
// when `notifyMonitor` is set, posts WM_OPTIONSCHANGED to the monitor's main
// window. Raises nothing.
tSaveResult SaveSettings(const tSettings& settings, bool notifyMonitor,
                         const tSettingsContext& context);

// What a running program last read or wrote: its settings then and each
// file's content then (`existed` false for a file that was not there).
struct tSettingsFileSnapshot {
    tIniFile content;
    bool existed = false;
};
struct tSettingsSnapshot {
    tSettings settings;
    tSettingsFileSnapshot client, display, server;
};

// The settings just loaded and the three files as they are now.
tSettingsSnapshot TakeSettingsSnapshot(const tSettings& settings, const tSettingsContext& context);

// Writes back only what the program changed itself since `since`: the keys
// whose saved form differs from the snapshot's settings (every key of a file
// that did not exist, so a first run leaves complete files), and of those
// only the ones whose line in the file still reads as in the snapshot. A key
// somebody edited in the file meanwhile keeps their value, and keys nobody
// changed are not touched. The autostart entry follows the flag only when
// the flag changed. `since` then holds what was written (its settings only
// once every file was written). Raises nothing.
tSaveResult SaveChangedSettings(const tSettings& settings, tSettingsSnapshot& since,
                                const tSettingsContext& context);

}  // namespace cx

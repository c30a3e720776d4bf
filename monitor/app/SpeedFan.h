#pragma once
// Starting SpeedFan when the user asks the monitor to keep it running. Its
// folder comes from the registry values file, else "../SpeedFan/" beside the
// program folder. SpeedFan itself is a program of another system: the monitor
// never downloads or runs its installer, it only starts a SpeedFan that is
// there (through a compatibility layer the machine may have).
#include <string>

#include "platform/Processes.h"
#include "settings/EventLog.h"
#include "settings/RegistryValues.h"
#include "settings/Settings.h"

namespace cx {

inline constexpr const char* kSpeedFanProgram = "speedfan.exe";
inline constexpr const char* kSpeedFanParamsFile = "speedfanparams.cfg";

// SpeedFan's folder with a trailing '/': the default value of the key
// HKEY_LOCAL_MACHINE\SOFTWARE\SpeedFan\, else the program folder's "../SpeedFan/"
// made absolute. Backslashes of a value written the other system's way are
// read as '/'.
std::string SpeedFanDirectory(const tRegistryValues& registry, const std::string& programDirectory);

// One attempt to start SpeedFan where its program is in its folder (nothing
// is done or logged where it is not): logs "Attempting to start SpeedFan" and
// "SpeedFan path: ...", "speedfanparams.cfg" is
// created there with "StartupHide=true" unless it exists, and the program is
// started with [Misc] SpeedFanParams. True when it started.
bool TryStartSpeedFan(const tSettings& settings, const tRegistryValues& registry,
                      const std::string& programDirectory, IProcessLauncher& launcher,
                      const tEventLog& events);

}  // namespace cx

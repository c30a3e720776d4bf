#pragma once
// The guard's keys in CXClient.ini: the limits of the temperature, fan and
// battery slots, how alarms rise and where they go, and the emergency
// power-off. Loaded and saved with the rest of the client file.
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace cx {

// Reads the guard's keys; absent or nonsensical values take their defaults
// (an absent temperature limit stays kLimitFromSensor).
void LoadGuardSettings(const tIniFile& ini, tSettings& s);

// Writes the guard's keys. A temperature limit that follows its sensor is not
// written, so the key stays absent and the sensor's limit keeps applying.
void SaveGuardSettings(const tSettings& s, tIniFile& ini);

}  // namespace cx

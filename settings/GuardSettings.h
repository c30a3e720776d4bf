#pragma once
// The guard's keys in CXClient.ini: the limits of the temperature, fan and
// battery slots, how alarms rise and where they go, and the emergency
// power-off. Loaded and saved with the rest of the client file.
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace cx {

// Reads the guard's keys. An absent key takes its default (an absent
// temperature limit stays kLimitFromSensor). A key that cannot be used as
// written is noted in s.guardKeyProblems: a temperature limit then follows
// the sensor's own limit, EmergencyDelay and Readings out of range take the
// nearest bound, anything else its default. EmergencySuspend is on only
// where s.SuspendAllowed (set before) says this machine may suspend.
void LoadGuardSettings(const tIniFile& ini, tSettings& s);

// Writes the guard's keys. A temperature limit that follows its sensor is not
// written, so the key stays absent and the sensor's limit keeps applying.
void SaveGuardSettings(const tSettings& s, tIniFile& ini);

}  // namespace cx

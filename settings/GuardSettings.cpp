#include "settings/GuardSettings.h"

#include <algorithm>
#include <string>

namespace cx {

namespace {

std::string Key(const char* stem, size_t slot) {
    return stem + std::to_string(slot + 1);
}

int32_t ReadRange(const tIniFile& ini, std::string_view section, std::string_view key,
                  int32_t def, int32_t low, int32_t high) {
    const int64_t value = ini.ReadInteger(section, key, def);
    return value < low || value > high ? def : static_cast<int32_t>(value);
}

// Whole degrees; an absent key follows the sensor, a value out of range is off.
int32_t ReadTemperatureLimit(const tIniFile& ini, const std::string& key) {
    if (!ini.ValueExists("Temperatures", key)) return kLimitFromSensor;
    return ReadRange(ini, "Temperatures", key, 0, 0, 327);
}

void WriteTemperatureLimit(tIniFile& ini, const std::string& key, int32_t value) {
    if (value == kLimitFromSensor)
        ini.DeleteKey("Temperatures", key);
    else
        ini.WriteInteger("Temperatures", key, value);
}

}  // namespace

void LoadGuardSettings(const tIniFile& ini, tSettings& s) {
    for (size_t n = 0; n < kSensorSlots; ++n) {
        s.warnT[n] = ReadTemperatureLimit(ini, Key("warnT", n));
        s.critT[n] = ReadTemperatureLimit(ini, Key("critT", n));
        s.minF[n] = ReadRange(ini, "Fans", Key("minF", n), 0, 0, 32766);
        s.critF[n] = ini.ReadBool("Fans", Key("critF", n), false);
    }
    s.warnBat = ReadRange(ini, "Battery", "warnBat", 0, 0, 100);
    s.AlarmReadings = ReadRange(ini, "Alarms", "Readings", 3, 1, 1000);
    s.AlarmHysteresis = ReadRange(ini, "Alarms", "Hysteresis", 3, 0, 100);
    s.AlarmNotify = ini.ReadBool("Alarms", "Notify", true);
    s.AlarmCommand = ini.ReadString("Alarms", "Command", "");
    s.EmergencyActive = ini.ReadBool("PowerOff", "EmergencyActive", false);
    s.EmergencyDelay = ReadRange(ini, "PowerOff", "EmergencyDelay", 60, 5, 3600);
}

void SaveGuardSettings(const tSettings& s, tIniFile& ini) {
    for (size_t n = 0; n < kSensorSlots; ++n) {
        WriteTemperatureLimit(ini, Key("warnT", n), s.warnT[n]);
        WriteTemperatureLimit(ini, Key("critT", n), s.critT[n]);
        ini.WriteInteger("Fans", Key("minF", n), s.minF[n]);
        ini.WriteBool("Fans", Key("critF", n), s.critF[n]);
    }
    ini.WriteInteger("Battery", "warnBat", s.warnBat);
    ini.WriteInteger("Alarms", "Readings", s.AlarmReadings);
    ini.WriteInteger("Alarms", "Hysteresis", s.AlarmHysteresis);
    ini.WriteBool("Alarms", "Notify", s.AlarmNotify);
    ini.WriteString("Alarms", "Command", s.AlarmCommand);
    ini.WriteBool("PowerOff", "EmergencyActive", s.EmergencyActive);
    ini.WriteInteger("PowerOff", "EmergencyDelay", s.EmergencyDelay);
}

}  // namespace cx

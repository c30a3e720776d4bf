#include "settings/GuardSettings.h"

#include <algorithm>
#include <string>

namespace cx {

namespace {

std::string Key(const char* stem, size_t slot) {
    return stem + std::to_string(slot + 1);
}

// What a number out of its range becomes.
enum class tOutOfRange { Default, NearestBound };

// Reads the guard's keys and notes each one that cannot be used as written.
class tGuardKeyReader {
public:
    tGuardKeyReader(const tIniFile& ini, std::vector<std::string>& problems)
        : m_ini(ini), m_problems(problems) {}

    // A whole number from `low` to `high`; an absent key gives `def`
    // silently, anything else that cannot be used gives `def` or the
    // nearest bound and is noted with `fallback` (what applies instead).
    int32_t Number(std::string_view section, const std::string& key, int32_t def, int32_t low,
                   int32_t high, tOutOfRange outOfRange, const std::string& fallback) {
        std::string raw;
        if (!Raw(section, key, raw)) return def;
        int64_t value = 0;
        if (!ParseIniInteger(raw, value)) {
            Note(section, key, raw, "is not a whole number", fallback);
            return def;
        }
        if (value >= low && value <= high) return static_cast<int32_t>(value);
        const std::string range =
            "is outside " + std::to_string(low) + " to " + std::to_string(high);
        if (outOfRange == tOutOfRange::Default) {
            Note(section, key, raw, range, fallback);
            return def;
        }
        const int32_t bound = value < low ? low : high;
        Note(section, key, raw, range, std::to_string(bound) + " is used");
        return bound;
    }

    // 0 or another whole number (on); anything else gives `def`, noted.
    bool Switch(std::string_view section, const std::string& key, bool def) {
        std::string raw;
        int64_t value = 0;
        if (!Raw(section, key, raw)) return def;
        if (ParseIniInteger(raw, value)) return value != 0;
        Note(section, key, raw, "is not 0 or 1", def ? "it stays on" : "it stays off");
        return def;
    }

    // Whole degrees from 0 to 327; an absent key, and one that cannot be
    // used, follow the sensor's own limit.
    int32_t TemperatureLimit(const std::string& key) {
        return Number("Temperatures", key, kLimitFromSensor, 0, 327, tOutOfRange::Default,
                      "the sensor's own limit applies");
    }

private:
    bool Raw(std::string_view section, const std::string& key, std::string& raw) const {
        if (!m_ini.ValueExists(section, key)) return false;
        raw = m_ini.ReadString(section, key, "");
        return true;
    }
    void Note(std::string_view section, const std::string& key, const std::string& raw,
              const std::string& what, const std::string& fallback) {
        m_problems.push_back("Setting [" + std::string(section) + "] " + key + "=" + raw +
                             " cannot be used (" + what + "): " + fallback);
    }

    const tIniFile& m_ini;
    std::vector<std::string>& m_problems;
};

void WriteTemperatureLimit(tIniFile& ini, const std::string& key, int32_t value) {
    if (value == kLimitFromSensor)
        ini.DeleteKey("Temperatures", key);
    else
        ini.WriteInteger("Temperatures", key, value);
}

}  // namespace

void LoadGuardSettings(const tIniFile& ini, tSettings& s) {
    s.guardKeyProblems.clear();
    tGuardKeyReader read(ini, s.guardKeyProblems);
    const tOutOfRange keep = tOutOfRange::Default, nearest = tOutOfRange::NearestBound;
    for (size_t n = 0; n < kSensorSlots; ++n) {
        s.warnT[n] = read.TemperatureLimit(Key("warnT", n));
        s.critT[n] = read.TemperatureLimit(Key("critT", n));
        // A minimum raised to a bound could make every fan "stalled": a
        // minimum that cannot be used leaves the fan unwatched, and says so.
        s.minF[n] =
            read.Number("Fans", Key("minF", n), 0, 0, 32766, keep, "the fan is not watched");
        s.critF[n] = read.Switch("Fans", Key("critF", n), false);
    }
    s.warnBat = read.Number("Battery", "warnBat", 0, 0, 100, keep, "the battery is not watched");
    s.AlarmReadings = read.Number("Alarms", "Readings", 3, 1, 1000, nearest, "3 is used");
    // A hysteresis at a bound could keep an alarm from ever clearing.
    s.AlarmHysteresis = read.Number("Alarms", "Hysteresis", 3, 0, 100, keep, "3 is used");
    s.AlarmNotify = read.Switch("Alarms", "Notify", true);
    s.AlarmCommand = ini.ReadString("Alarms", "Command", "");
    s.EmergencyActive = read.Switch("PowerOff", "EmergencyActive", false);
    s.ChipCritical = read.Switch("PowerOff", "ChipCritical", false);
    // Standby only where this machine allows it.
    s.EmergencySuspend = read.Switch("PowerOff", "EmergencySuspend", false) && s.SuspendAllowed;
    s.POBeep = read.Switch("PowerOff", "POBeep", true);
    s.EmergencyDelay =
        read.Number("PowerOff", "EmergencyDelay", 60, 5, 3600, nearest, "60 is used");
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
    ini.WriteBool("PowerOff", "ChipCritical", s.ChipCritical);
    ini.WriteInteger("PowerOff", "EmergencyDelay", s.EmergencyDelay);
}

}  // namespace cx

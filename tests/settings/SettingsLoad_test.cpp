/*
 * Tests LoadSettings, which fills a tSettings from the client, display and server files in the
 * fixture's settings folder. Two key tables give every key with its default as the file spells it.
 * Keys that a save writes are checked by saving freshly loaded settings and reading the files
 * back, while the others are checked in memory through accessor lambdas that turn a field into its
 * file spelling. A table of load cases writes one file into a fresh fixture per case to pin the
 * parsing, clamping and unit rules. The remaining tests cover reloads, disk slots, migration of
 * plain passwords to their encoded form, per-file read failures, autostart entries and the
 * read-only load that must leave the folder untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "support/FolderSnapshot.h"
#include "settings/Passwords.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// The values a load gives when the settings folder holds no files: the
// struct's own starting values, with the output folder resolved.
tSettings Defaults(const test::tSettingsFixture& f) {
    // The load resolves the output folder against the context's settings directory, so the
    // expected value sets that one field from the fixture and leaves every other field at its
    // initializer.
    tSettings expected;
    expected.LocalPath = f.context.settingsDirectory;
    return expected;
}

TEST(SettingsLoad, MissingFilesGiveTheStartingValuesOfTheStruct) {
    test::tSettingsFixture f;
    const tSettings settings = f.Load();
    EXPECT_EQ(settings, Defaults(f));
    EXPECT_FALSE(fs::exists(f.dir / "settings/CXServer.ini")) << "a load writes nothing";
    // The fonts have no row in the key tables below, so their starting values are checked only
    // here.
    EXPECT_EQ(settings.FontStandard, "Arial");
    EXPECT_EQ(settings.FontFixed, "Courier New");
    EXPECT_EQ(settings.FontSmall, "Small Fonts");
}

// One key of the settings files and its default as the file spells it:
// booleans 1 and 0, integers in decimal or hexadecimal (compared as numbers),
// floats with a comma. "<n>" in a key or value stands for the slot number; a
// key of `slots` slots has one value for all of them or one value per slot.
// Keys that no save writes are checked in memory through `loaded`, which gives
// the field as the file would spell it.
using tLoaded = std::function<std::string(const tSettings&, size_t slot)>;

// values holds either one entry shared by all slots or exactly `slots` entries. A slots value of 0
// marks a single key without "<n>". loaded stays empty for rows that are checked against the saved
// files.
struct tKeyDefault {
    std::string_view file;
    const char* section;
    const char* key;
    std::vector<std::string> values;
    size_t slots = 0;
    tLoaded loaded = {};
};

std::string Text(const std::string& value) {
    return value;
}
// Booleans are spelled 1 and 0, the way the key tables write them.
std::string Text(bool value) {
    return value ? "1" : "0";
}
std::string Text(double value) {
    // FormatIniFloat gives the comma spelling, so an expected "2,5" compares equal to a stored
    // 2.5.
    return FormatIniFloat(value);
}
template <std::integral T>
std::string Text(T value) {
    // Widening every integer type to int64_t lets one to_string call serve uint8_t, int and
    // uint32_t fields alike, and keeps a uint32_t colour above INT32_MAX non-negative.
    return std::to_string(static_cast<int64_t>(value));
}

// A field as the file spells it.
template <typename T>
tLoaded Field(T tSettings::*field) {
    // The slot argument is ignored because the field is a single value.
    return [field](const tSettings& s, size_t) { return Text(s.*field); };
}
// A slot's entry of an array field.
template <typename T, size_t N>
tLoaded Slot(std::array<T, N> tSettings::*field) {
    return [field](const tSettings& s, size_t n) { return Text((s.*field)[n]); };
}
// A slot's zero-based index, as the file spells it: one-based.
template <size_t N>
tLoaded OneBased(std::array<uint8_t, N> tSettings::*field) {
    // The uint8_t is promoted to int before the addition, so a stored 9 becomes "10" and cannot
    // wrap at 255.
    return [field](const tSettings& s, size_t n) { return Text((s.*field)[n] + 1); };
}

std::string WithSlot(std::string text, size_t slot) {
    // Only the first "<n>" is replaced, which is enough because every key and value in the tables
    // holds at most one. For example, "nameT<n>" with slot 3 becomes "nameT3".
    const size_t at = text.find("<n>");
    if (at != std::string::npos) text.replace(at, 3, std::to_string(slot));
    return text;
}

bool SameValue(const std::string& expected, const std::string& actual) {
    int64_t a = 0;
    int64_t b = 0;
    // When both sides parse as integers they compare as numbers, so a hexadecimal default matches
    // the same value written in another spelling. Anything else, such as names or comma floats,
    // must match exactly.
    if (ParseIniInteger(expected, a) && ParseIniInteger(actual, b)) return a == b;
    return expected == actual;
}

// Ten defaults, one for each slot, are shared by the temperature, voltage and fan colour rows
// below.
const std::vector<std::string> kSensorColours = {"0x0000FF", "0x0070E0", "0x008080", "0x00C060",
                                                 "0x008000", "0x60C000", "0xC0C000", "0xFF0000",
                                                 "0xFF0080", "0xC000C0"};

// Every key a save writes, with its default.
const std::vector<tKeyDefault>& SavedKeyDefaults() {
    // The table is built once, on the first call. Each row is checked on its own, so row order
    // does not matter.
    static const std::vector<tKeyDefault> table = {
        {kClientIni, "Temperatures", "nameT<n>", {"T<n>"}, 10},
        {kClientIni, "Temperatures", "visT<n>", {"1"}, 10},
        {kClientIni, "Temperatures", "TAutoStats", {"1"}},
        {kClientIni, "Temperatures", "TAutoBanner", {"1"}},
        {kClientIni, "Voltages", "nameV<n>", {"V<n>"}, 10},
        {kClientIni, "Voltages", "visV<n>", {"0"}, 10},
        {kClientIni, "Fans", "nameF<n>", {"F<n>"}, 10},
        {kClientIni, "Fans", "visF<n>", {"0"}, 10},
        {kClientIni, "Fans", "FAuto", {"1"}},
        {kClientIni, "CPUs", "nameCPU<n>", {"Core<n>"}, 4},
        {kClientIni, "CPUs", "visCPU<n>", {"1"}, 4},
        {kClientIni, "Net", "nameNet<n>", {"Net<n>"}, 4},
        {kClientIni, "Net", "macNet<n>", {""}, 4},
        {kClientIni, "Net", "visNet<n>", {"1"}, 4},
        {kClientIni, "Net", "NetAuto", {"1"}},
        {kClientIni, "Net", "NetLog", {"1"}},
        {kClientIni, "Net", "NetSep", {"0"}},
        {kClientIni, "Disk", "driveDisk<n>", {""}, 8},
        {kClientIni, "Disk", "visDisk<n>", {"1"}, 8},
        {kClientIni, "Disk", "enalDisk<n>", {"0"}, 8},
        {kClientIni, "Disk", "alertDisk<n>", {"10485760"}, 8},
        {kClientIni, "Memory", "Page", {"2"}},
        {kClientIni, "Memory", "visMem", {"1"}},
        {kClientIni, "Memory", "visCache", {"2"}},
        {kClientIni, "Memory", "MemAuto", {"1"}},
        {kClientIni, "Battery", "visBat", {"1"}},
        {kClientIni, "Light", "Light", {"cxlight.png"}},
        {kClientIni, "Light", "SaveLight", {"1"}},
        {kClientIni, "Light", "UploadLight", {"1"}},
        {kClientIni, "Light", "MiniLight", {"0"}},
        {kClientIni, "Light", "LightTime", {"600000"}},
        {kClientIni, "Banner", "Banner", {"cxwide.png"}},
        {kClientIni, "Banner", "SaveBanner", {"0"}},
        {kClientIni, "Banner", "UploadBanner", {"0"}},
        {kClientIni, "Banner", "SpanBanner", {"6"}},
        {kClientIni, "Banner", "BannerTime", {"900000"}},
        {kClientIni, "Stats", "SpanStats", {"2"}},
        {kClientIni, "PowerOff", "EmergencySuspend", {"0"}},
        {kClientIni, "PowerOff", "POBeep", {"1"}},
        {kClientIni, "Misc", "ReadTemp", {"20000"}},
        {kClientIni, "Misc", "AutoConnect", {"1"}},
        {kClientIni, "Misc", "ShowWarning", {"1"}},
        {kClientIni, "Misc", "CheckForUpdate", {"1"}},
        {kClientIni, "Misc", "CheckForUpdateSpeedFan", {"1"}},
        {kClientIni, "Misc", "Mini", {"0"}},
        {kClientIni, "Misc", "LangFile", {"English.lng"}},
        {kClientIni, "Misc", "AutostartSpeedFan", {"1"}},
        {kClientIni, "Misc", "UpdateURL", {""}},
        {kClientIni, "Debug", "Debug", {"0"}},
        {kClientIni, "Debug", "SaveLog", {"1"}},
        {kClientIni, "Debug", "KeepMemoryLow", {"1"}},
        {kClientIni, "Debug", "AcceptZeroValue", {"0"}},
        {kClientIni, "Debug", "IgnoreNonsense", {"1"}},
        {kClientIni, "Debug", "ShowOfflineTime", {"1"}},
        {kClientIni, "Debug", "TimeInUTC", {"0"}},
        {kClientIni, "Debug", "OnTopLBT", {"1"}},
        {kClientIni, "Debug", "DisplayDateTime", {"1"}},
        {kClientIni, "Debug", "DisplayHint", {"1"}},
        {kClientIni, "Debug", "IncludeStaticData", {"0"}},
        {kClientIni, "Debug", "TimeStampMail", {"0"}},
        {kClientIni, "Debug", "Beta", {"0"}},
        {kClientIni, "Debug", "ReadCPUCooL", {"1"}},
        {kClientIni, "Debug", "ReadCPUID", {"1"}},
        {kClientIni, "Debug", "ReadVCool", {"1"}},
        {kClientIni, "Debug", "ReadHMonitor", {"1"}},
        {kClientIni, "Debug", "ReadSpeedFan", {"1"}},
        {kClientIni, "Debug", "ReadAtiTool", {"1"}},
        {kClientIni, "Debug", "ReadRivaTuner", {"1"}},
        {kClientIni, "Debug", "ReadMBM5190", {"1"}},
        {kClientIni, "Debug", "ReadMBM5107", {"1"}},
        {kClientIni, "Debug", "ReadMBM509x", {"1"}},
        {kClientIni, "Debug", "ReadMobileMeter", {"1"}},
        {kClientIni, "Debug", "ReadFreq", {"1"}},
        {kClientIni, "Debug", "ReadCPU", {"1"}},
        {kClientIni, "Debug", "ReadNet", {"1"}},
        {kClientIni, "Debug", "ReadDisk", {"1"}},
        {kClientIni, "Debug", "ReadMem", {"1"}},
        {kClientIni, "Debug", "ReadUpTime", {"1"}},
        {kClientIni, "Debug", "ReadSETI", {"1"}},
        {kClientIni, "Debug", "ReadBat", {"1"}},
        {kClientIni, "Debug", "ReadEverest", {"1"}},
        {kClientIni, "Debug", "ReadATITrayTools", {"1"}},
        {kClientIni, "Debug", "ReadCoreTemp", {"1"}},
        {kClientIni, "Debug", "ReadAquaero", {"0"}},
        {kClientIni, "Debug", "ReadHwmon", {"1"}},

        {kDisplayIni, "Temperatures", "colT<n>", kSensorColours, 10},
        {kDisplayIni, "Voltages", "colV<n>", kSensorColours, 10},
        {kDisplayIni, "Fans", "colF<n>", kSensorColours, 10},
        {kDisplayIni, "Temperatures", "boldT<n>", {"1"}, 10},
        {kDisplayIni, "Voltages", "boldV<n>", {"1"}, 10},
        {kDisplayIni, "Fans", "boldF<n>", {"1"}, 10},
        {kDisplayIni, "CPUs", "colCPU<n>", {"0x0000FF", "0x0070E0", "0x008080", "0x00C060"}, 4},
        {kDisplayIni, "CPUs", "boldCPU<n>", {"1"}, 4},
        {kDisplayIni, "Net", "colRNet<n>", {"0x008000", "0x60C000", "0xC0C000", "0xFF0000"}, 4},
        {kDisplayIni, "Net", "colSNet<n>", {"0x0000FF", "0x0070E0", "0x008080", "0x00C060"}, 4},
        {kDisplayIni,
         "Disk",
         "colDisk<n>",
         {"0x8080FF", "0x409FFF", "0x00FFFF", "0x00FFA0", "0x00FB00", "0xFFFF00", "0xFF8080",
          "0xFF80FF"},
         8},
        {kDisplayIni, "Memory", "colMemPage", {"0xFF8040"}},
        {kDisplayIni, "Memory", "colMem", {"0xC06000"}},
        {kDisplayIni, "Memory", "colMemCache", {"0x603000"}},
        {kDisplayIni, "Battery", "colBat", {"0x800080"}},
        {kDisplayIni, "CPUs", "visCPUFreq", {"0"}},
        {kDisplayIni, "CPUs", "colUser", {"0"}},
        {kDisplayIni, "CPUs", "visUser", {"1"}},
        {kDisplayIni, "Memory", "MemFree", {"0"}},
        {kDisplayIni, "Disk", "DisksFree", {"0"}},
        {kDisplayIni, "Temperatures", "Celsius", {"1"}},
        {kDisplayIni, "Temperatures", "TMinStats", {"15"}},
        {kDisplayIni, "Temperatures", "TMaxStats", {"55"}},
        {kDisplayIni, "Temperatures", "TMinBanner", {"15"}},
        {kDisplayIni, "Temperatures", "TMaxBanner", {"55"}},
        {kDisplayIni, "Fans", "FMin", {"1000"}},
        {kDisplayIni, "Fans", "FMax", {"6000"}},
        {kDisplayIni, "Memory", "MemMin", {"0"}},
        {kDisplayIni, "Memory", "MemMax", {"512"}},
        {kDisplayIni, "Net", "NetMax", {"12"}},
        {kDisplayIni, "Disk", "DiskMin", {"0"}},
        {kDisplayIni, "Disk", "DiskMax", {"81920"}},
        {kDisplayIni, "Temperatures", "THeight", {"120"}},
        {kDisplayIni, "CPUs", "VHeight", {"40"}},
        {kDisplayIni, "Fans", "FHeight", {"40"}},
        {kDisplayIni, "Memory", "MemHeight", {"60"}},
        {kDisplayIni, "Net", "NetHeight", {"80"}},
        {kDisplayIni, "Battery", "BatHeight", {"40"}},
        {kDisplayIni, "CPUs", "CPUHeight", {"60"}},
        {kDisplayIni, "Misc", "StatsWidth", {"550"}},
        {kDisplayIni, "Misc", "BannerWidth", {"530"}},
        {kDisplayIni, "Misc", "cBack", {"0xE0E0E0"}},
        {kDisplayIni, "Misc", "cBorder", {"0xC0C0C0"}},
        {kDisplayIni, "Misc", "cBorder2", {"0xFFFFFF"}},
        {kDisplayIni, "Misc", "cInfo", {"0x000000"}},
        {kDisplayIni, "Misc", "cFreq", {"0x0000C0"}},
        {kDisplayIni, "Misc", "cScBack", {"0xF0F0F0"}},
        {kDisplayIni, "Misc", "cScBorder", {"0xFFFFFF"}},
        {kDisplayIni, "Misc", "cScBorder2", {"0xC0C0C0"}},
        {kDisplayIni, "Misc", "cScGrid", {"0xC0C0C0"}},
        {kDisplayIni, "Misc", "cScDesc", {"0x000000"}},
        {kDisplayIni, "Misc", "LightAlpha", {"153"}},
        {kDisplayIni, "Misc", "Alpha", {"0"}},
        {kDisplayIni, "Misc", "BitDisplay", {"0"}},
        {kDisplayIni, "Misc", "OnTop", {"0"}},
        {kDisplayIni, "Misc", "HideOnClose", {"0"}},
        {kDisplayIni, "Misc", "HTTPServerActive", {"0"}},
        {kDisplayIni, "Misc", "HTTPServerPort", {"80"}},
        {kDisplayIni, "Misc", "ThermalZones", {"0"}},
        {kDisplayIni, "Misc", "ForceACPI", {"0"}},
        // The counter work-around is for systems far older than this one.
        {kDisplayIni, "Misc", "QPCFix", {"0"}},

        {kServerIni, "FTP", "Host", {""}},
        {kServerIni, "FTP", "User", {""}},
        {kServerIni, "FTP", "FTPPassCrypt", {""}},
        {kServerIni, "FTP", "Port", {"21"}},
        {kServerIni, "FTP", "Passive", {"1"}},
        {kServerIni, "FTP", "UseTLS", {"1"}},
        {kServerIni, "FTP", "UploadType", {"1"}},
        {kServerIni, "FTP", "Path", {"/"}},
        {kServerIni, "SMTP", "SMTPHost", {""}},
        {kServerIni, "SMTP", "SMTPUser", {""}},
        {kServerIni, "SMTP", "SMTPPassCrypt", {""}},
        {kServerIni, "SMTP", "SMTPPort", {"25"}},
        {kServerIni, "SMTP", "SMTPAuth", {"0"}},
        {kServerIni, "Proxy", "ProxyHost", {""}},
        {kServerIni, "Proxy", "ProxyUser", {""}},
        {kServerIni, "Proxy", "ProxyPort", {"1080"}},
        {kServerIni, "Proxy", "FTPProxyPassCrypt", {""}},
        {kServerIni, "Proxy", "ProxyType", {"0"}},
        {kServerIni, "Proxy", "HTTPProxyHost", {""}},
        {kServerIni, "Proxy", "HTTPProxyUser", {""}},
        {kServerIni, "Proxy", "HTTPProxyPassCrypt", {""}},
        {kServerIni, "Proxy", "HTTPProxyPort", {"1080"}},
        {kServerIni, "Proxy", "HTTPProxyAuth", {"0"}},
    };
    return table;
}

// Keys that only the user or the monitor write, and the source order lists.
const std::vector<tKeyDefault>& UnsavedKeyDefaults() {
    // A countdown list: slot 1 defaults to 10 and slot 10 to 1, as one-based file values. These
    // locals are read only while the static table below is built on the first call.
    const std::vector<std::string> countdown = {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
    // An empty name stands for a slot that the list leaves unassigned.
    const std::string none;
    // Each row carries a loaded accessor, because these keys never appear in a saved file and can
    // only be compared in memory.
    static const std::vector<tKeyDefault> table = {
        {kClientIni, "Fans", "divF<n>", {"1"}, 10, Slot(&tSettings::divF)},
        {kClientIni, "Light", "Path", {""}, 0, Field(&tSettings::LightPath)},
        {kClientIni, "Banner", "Path", {""}, 0, Field(&tSettings::BannerPath)},
        // Empty: the reading pass looks for the folders.
        {kClientIni, "Misc", "AquaeroPath", {""}, 0, Field(&tSettings::AquaeroPath)},
        {kClientIni, "Misc", "BOINCPath", {""}, 0, Field(&tSettings::BOINCPath)},
        {kClientIni, "Misc", "SpeedFanParams", {""}, 0, Field(&tSettings::SpeedFanParams)},
        {kClientIni, "Misc", "UpdateCheck", {"-1"}, 0, Field(&tSettings::UpdateCheck)},
        {kClientIni, "Misc", "upRecTime", {"0"}, 0, Field(&tSettings::upRecTime)},
        {kDisplayIni, "Temperatures", "TStepStats", {"0"}, 0, Field(&tSettings::TStepStats)},
        {kDisplayIni, "Net", "NetMin", {"0"}, 0, Field(&tSettings::NetMin)},
        {kDisplayIni, "Misc", "ClickThrough", {"0"}, 0, Field(&tSettings::ClickThrough)},
        {kServerIni,
         "FTP",
         "PassiveUseControlHost",
         {"1"},
         0,
         Field(&tSettings::PassiveUseControlHost)},
        {kServerIni, "FTP", "TryNATFastTrack", {"0"}, 0, Field(&tSettings::TryNATFastTrack)},
        {kServerIni, "FTP", "UseCCC", {"0"}, 0, Field(&tSettings::UseCCC)},

        {kClientIni, "OrderMBM5190", "T<n>", {"<n>"}, 10, OneBased(&tSettings::OrderMBM5190T)},
        {kClientIni, "OrderSpeedFan", "T<n>", countdown, 10, OneBased(&tSettings::OrderSpeedFanT)},
        {kClientIni, "OrderSpeedFan", "F<n>", countdown, 10, OneBased(&tSettings::OrderSpeedFanF)},
        {kClientIni, "OrderSpeedFan", "V<n>", countdown, 10, OneBased(&tSettings::OrderSpeedFanV)},
        {kClientIni, "OrderAIDA", "T<n>", {"<n>"}, 10, Slot(&tSettings::OrderAIDAT)},
        {kClientIni, "OrderAIDA", "F<n>", {"<n>"}, 10, Slot(&tSettings::OrderAIDAF)},
        {kClientIni, "OrderAIDA", "V<n>", {"<n>"}, 10, Slot(&tSettings::OrderAIDAV)},
        {kClientIni,
         "OrderAquaero",
         "T<n>",
         {"Sensor1", "Sensor2", "Sensor3", "Sensor4", "Sensor5", "Sensor6", none, none, none, none},
         10,
         Slot(&tSettings::OrderAquaeroT)},
        {kClientIni,
         "OrderAquaero",
         "F<n>",
         {"Fan1Rpm", "Fan2Rpm", "Fan3Rpm", "Fan4Rpm", "Flow1Hour", "Flow2Hour", "Flow", none, none,
          none},
         10,
         Slot(&tSettings::OrderAquaeroF)},
        {kClientIni,
         "OrderAquaero",
         "V<n>",
         {"Aquastream1Voltage", "Aquastream2Voltage", none, none, none, none, none, none, none,
          none},
         10,
         Slot(&tSettings::OrderAquaeroV)},
        {kClientIni,
         "OrderAtiTool",
         "T<n>",
         {none, none, none, "templocal", "tempremote", none, none, none, none, none},
         10,
         Slot(&tSettings::OrderAtiToolT)},
        {kClientIni,
         "OrderAtiTool",
         "F<n>",
         {none, none, none, "fanspeed", none, none, none, none, none, none},
         10,
         Slot(&tSettings::OrderAtiToolF)},
        {kClientIni,
         "OrderRivaTuner",
         "T<n>",
         {none, none, none, "temperature", "temperature", "temperature", "temperature",
          "temperature", "temperature", "temperature"},
         10,
         Slot(&tSettings::OrderRivaTunerT)},
        {kClientIni,
         "OrderRivaTuner",
         "F<n>",
         {none, none, none, "fan speed", "fan speed", "fan speed", "fan speed", "fan speed",
          "fan speed", "fan speed"},
         10,
         Slot(&tSettings::OrderRivaTunerF)},
        {kClientIni,
         "OrderATITrayTools",
         "T<n>",
         {none, none, none, "gputemp", "envtemp", none, none, none, none, none},
         10,
         Slot(&tSettings::OrderATITrayToolsT)},
        {kClientIni,
         "OrderATITrayTools",
         "F<n>",
         {none, none, none, "fanspeed", none, none, none, none, none, none},
         10,
         Slot(&tSettings::OrderATITrayToolsF)},
    };
    return table;
}

// Calls `check` with the name and default of every key of the row.
template <typename tCheck>
void ForEachKey(const tKeyDefault& row, tCheck&& check) {
    // A single key uses the first value and passes slot 0, which Field ignores.
    if (row.slots == 0) {
        check(std::string(row.key), row.values.at(0), size_t{0});
        return;
    }
    // Any other count of values is a table error. ASSERT_TRUE returns from ForEachKey only, so the
    // remaining rows are still checked.
    ASSERT_TRUE(row.values.size() == 1 || row.values.size() == row.slots) << row.key;
    for (size_t n = 0; n < row.slots; ++n) {
        const std::string& value = row.values.size() == 1 ? row.values[0] : row.values[n];
        // Keys and values are numbered from 1, while the array index stays zero-based. For
        // example, the row nameT<n> at n = 0 checks key "nameT1" against "T1" with slot 0.
        check(WithSlot(row.key, n + 1), WithSlot(value, n + 1), n);
    }
}

// Every key of the three files, missing from them, takes the default of the
// key tables: the keys a save writes are read back from the files that a save
// of the loaded settings writes, the others from memory. The expected values
// come from the tables above, never from the settings' own initialisers.
TEST(SettingsLoad, MissingKeysTakeTheDefaultsOfTheKeyTables) {
    test::tSettingsFixture f;
    const tSettings settings = f.Load();
    // The settings are saved from a load of an empty folder, so every written value is a default.
    // AllWritten must hold, or the read-back below would test stale or absent files.
    ASSERT_TRUE(SaveSettings(settings, false, f.context).AllWritten());
    // All three files are read once after the save and then shared by every row.
    const tIniFile files[] = {f.Ini(kClientIni), f.Ini(kDisplayIni), f.Ini(kServerIni)};
    auto fileOf = [&](std::string_view name) -> const tIniFile& {
        // Any name other than the client or display file maps to the server file.
        return name == kClientIni ? files[0] : name == kDisplayIni ? files[1] : files[2];
    };

    for (const tKeyDefault& row : SavedKeyDefaults()) {
        ForEachKey(row, [&](const std::string& key, const std::string& expected, size_t) {
            const tIniFile& ini = fileOf(row.file);
            SCOPED_TRACE(std::string(row.file) + " [" + row.section + "] " + key);
            // The ASSERT inside the lambda ends only this key's check, and ForEachKey moves on to
            // the next slot.
            ASSERT_TRUE(ini.ValueExists(row.section, key)) << "a save writes the key";
            const std::string written = ini.ReadString(row.section, key, "");
            EXPECT_TRUE(SameValue(expected, written))
                << "expected " << expected << ", got " << written;
        });
    }
    for (const tKeyDefault& row : UnsavedKeyDefaults()) {
        ForEachKey(row, [&](const std::string& key, const std::string& expected, size_t slot) {
            SCOPED_TRACE(std::string(row.file) + " [" + row.section + "] " + key);
            // Finding such a key in a saved file would mean the save writes it, and the row would
            // belong in the other table.
            EXPECT_FALSE(fileOf(row.file).ValueExists(row.section, key)) << "no save writes it";
            // The accessor turns the loaded field into file spelling, for example a zero-based
            // order entry back into a one-based number, so the same SameValue comparison applies.
            const std::string loaded = row.loaded(settings, slot);
            EXPECT_TRUE(SameValue(expected, loaded))
                << "expected " << expected << ", got " << loaded;
        });
    }

    // "." is the default output folder: the settings directory.
    EXPECT_EQ(settings.LocalPath, f.context.settingsDirectory);
    // The record uptime's parts follow its default of no time at all.
    EXPECT_EQ(settings.upRecSeconds, 0u);
    // The four parts are checked together with a single assertion on their sum.
    EXPECT_EQ(settings.upRecDays + settings.upRecHours + settings.upRecMinutes + settings.upRecSecs,
              0);
    // OrderHwmon has no row in either table, so its empty default is checked here.
    EXPECT_TRUE(settings.OrderHwmon.empty());
}

TEST(SettingsLoad, ReloadWithoutFilesResetsToDefaults) {
    test::tSettingsFixture f;
    tSettings settings = f.Load();
    // Fields of every kind are changed in memory, including a password and a whole name list, to
    // show that a load with no files replaces them all and keeps none of the earlier values.
    settings.nameT[3] = "CPU";
    settings.colT[0] = 0x123456;
    settings.FMax = 9000;
    settings.Alpha = 0.5;
    settings.FTPPass = "secret";
    settings.OrderAquaeroT.fill("x");
    LoadSettings(settings, f.context);
    EXPECT_EQ(settings, Defaults(f));
}

// check receives the loaded settings and the settings directory, which the folder cases compare
// paths against.
struct tLoadCase {
    const char* name;
    std::string_view file;
    std::string content;
    std::function<void(const tSettings&, const std::string& settingsDir)> check;
};

TEST(SettingsLoad, LoadRules) {
    // A float is parsed only with a decimal comma, so "0.25" fails and leaves 0. An alpha of 1 or
    // below 0 also ends up as 0.
    const tLoadCase cases[] = {
        {"comma float", kDisplayIni, "[Misc]\r\nAlpha=0,25\r\n",
         [](const tSettings& s, auto&) { EXPECT_DOUBLE_EQ(s.Alpha, 0.25); }},
        {"point float does not parse", kDisplayIni, "[Misc]\r\nAlpha=0.25\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.Alpha, 0); }},
        {"alpha of 1 is none", kDisplayIni, "[Misc]\r\nAlpha=1\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.Alpha, 0); }},
        {"negative alpha is none", kDisplayIni, "[Misc]\r\nAlpha=-0,5\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.Alpha, 0); }},
        {"widths clamped", kDisplayIni, "[Misc]\r\nStatsWidth=100\r\nBannerWidth=5000\r\n",
         [](const tSettings& s, auto&) {
             // 100 is raised to 480 and 5000 is lowered to 3072, so each width is clamped. Each
             // field shows only one of its bounds here.
             EXPECT_EQ(s.StatsWidth, 480);
             EXPECT_EQ(s.BannerWidth, 3072);
         }},
        {"memory range reset", kDisplayIni, "[Memory]\r\nMemMin=600\r\nMemMax=512\r\n",
         [](const tSettings& s, auto&) {
             // A minimum above the maximum resets the minimum to 0. The maximum of 512 is then
             // stored times 1024, the same scaling as the next case.
             EXPECT_EQ(s.MemMin, 0);
             EXPECT_EQ(s.MemMax, 512 * 1024);
         }},
        {"memory range in KB", kDisplayIni, "[Memory]\r\nMemMin=256\r\nMemMax=2048\r\n",
         [](const tSettings& s, auto&) {
             // File values count in units of 1024 in memory: 256 becomes 262144.
             EXPECT_EQ(s.MemMin, 256 * 1024);
             EXPECT_EQ(s.MemMax, 2048 * 1024);
         }},
        {"temperatures in hundredths", kDisplayIni,
         "[Temperatures]\r\nTMinStats=20\r\nTMaxStats=400\r\nTMinBanner=-10\r\n",
         [](const tSettings& s, auto&) {
             // File degrees are stored times 100: 20 gives 2000 and -10 gives -1000. 400 would
             // give 40000, which is clamped to 32767. TMaxBanner is absent, so its default of 55
             // gives 5500.
             EXPECT_EQ(s.TMinStats, 2000);
             EXPECT_EQ(s.TMaxStats, 32767) << "kept within 16 bits";
             EXPECT_EQ(s.TMinBanner, -1000);
             EXPECT_EQ(s.TMaxBanner, 5500);
         }},
        {"slot colour out of range is black", kDisplayIni,
         "[Temperatures]\r\ncolT3=-1\r\n[Net]\r\ncolSNet2=16777216\r\n[Disk]\r\ncolDisk1=$FF\r\n",
         [](const tSettings& s, auto&) {
             // Slot colours outside 0 to 0xFFFFFF become 0: both -1 and 16777216, which is
             // 0x1000000, give 0. colT2 is not in the file and keeps its slot default, and "$FF"
             // parses as hexadecimal 255.
             EXPECT_EQ(s.colT[2], 0u);
             EXPECT_EQ(s.colT[1], 0x0070E0u);
             EXPECT_EQ(s.colSNet[1], 0u);
             EXPECT_EQ(s.colDisk[0], 0xFFu);
         }},
        {"other colours out of range keep the default", kDisplayIni,
         "[Memory]\r\ncolMem=-1\r\n[Battery]\r\ncolBat=99999999\r\n[Misc]\r\ncBack=-5\r\n"
         "[CPUs]\r\ncolUser=-1\r\n",
         [](const tSettings& s, auto&) {
             // Colours outside the slot lists keep their default when out of range. colUser is not
             // range-checked, so -1 is stored as the 32-bit unsigned 0xFFFFFFFF.
             EXPECT_EQ(s.colMem, 0xC06000u);
             EXPECT_EQ(s.colBat, 0x800080u);
             EXPECT_EQ(s.cBack, 0xE0E0E0u);
             EXPECT_EQ(s.colUser, 0xFFFFFFFFu) << "not range-checked";
         }},
        {"light opacity in one byte", kDisplayIni, "[Misc]\r\nLightAlpha=300\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.LightAlpha, 255); }},
        {"older NetHeight in Memory", kDisplayIni, "[Memory]\r\nNetHeight=95\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.NetHeight, 95); }},
        {"fan divisor 0 is 1", kClientIni, "[Fans]\r\ndivF2=0\r\ndivF3=2,5\r\ndivF4=x\r\n",
         [](const tSettings& s, auto&) {
             // A divisor of 0 and a non-number both give 1. "2,5" parses as the comma float 2.5.
             EXPECT_EQ(s.divF[1], 1);
             EXPECT_EQ(s.divF[2], 2.5);
             EXPECT_EQ(s.divF[3], 1);
         }},
        {"SpeedFan order out of range", kClientIni,
         "[OrderSpeedFan]\r\nT1=0\r\nT2=33\r\nT3=32\r\nF1=1\r\nV10=x\r\n",
         [](const tSettings& s, auto&) {
             // File orders run from 1 to 32 and are stored zero-based, so T3=32 gives 31 and F1=1
             // gives 0. T1=0 and T2=33 are out of range and keep the zero-based countdown defaults
             // 9 and 8. V10=x keeps its default "1", stored as 0.
             EXPECT_EQ(s.OrderSpeedFanT[0], 9);
             EXPECT_EQ(s.OrderSpeedFanT[1], 8);
             EXPECT_EQ(s.OrderSpeedFanT[2], 31);
             EXPECT_EQ(s.OrderSpeedFanF[0], 0);
             EXPECT_EQ(s.OrderSpeedFanV[9], 0);
         }},
        {"MBM and AIDA orders", kClientIni,
         "[OrderMBM5190]\r\nT1=101\r\nT2=100\r\n[OrderAIDA]\r\nT1=300\r\nV3=7\r\n",
         [](const tSettings& s, auto&) {
             // T1=101 is above the accepted range and keeps its default "1", stored as 0, while
             // T2=100 gives 99. This other order is neither range-checked nor shifted: 300 is kept
             // as its low byte, 300 - 256 = 44. V3=7 stays 7, and F5 keeps its default "5".
             EXPECT_EQ(s.OrderMBM5190T[0], 0);
             EXPECT_EQ(s.OrderMBM5190T[1], 99);
             EXPECT_EQ(s.OrderAIDAT[0], 44) << "low byte as read";
             EXPECT_EQ(s.OrderAIDAV[2], 7);
             EXPECT_EQ(s.OrderAIDAF[4], 5);
         }},
        {"partial OrderAquaero blanks the other slots", kClientIni,
         "[OrderAquaero]\r\nT1=Water\r\n",
         [](const tSettings& s, auto&) {
             // Once the section exists, any slot it does not name becomes empty instead of keeping
             // its default, across all three lists of the section. Sections that are absent from
             // the file are not touched.
             EXPECT_EQ(s.OrderAquaeroT[0], "Water");
             for (size_t n = 1; n < 10; ++n) EXPECT_EQ(s.OrderAquaeroT[n], "") << n;
             for (const auto& name : s.OrderAquaeroF) EXPECT_EQ(name, "");
             for (const auto& name : s.OrderAquaeroV) EXPECT_EQ(name, "");
             EXPECT_EQ(s.OrderAtiToolT[3], "templocal") << "other lists keep their defaults";
         }},
        {"name lists lower-cased", kClientIni,
         "[OrderRivaTuner]\r\nT1=GPU Temp\r\n[OrderAtiTool]\r\nF4=FanSpeed\r\n",
         [](const tSettings& s, auto&) {
             // Names are lower-cased. One key in a section empties that section's other lists too:
             // F4 alone clears the T list, whose default had "templocal" in slot 4.
             EXPECT_EQ(s.OrderRivaTunerT[0], "gpu temp");
             EXPECT_EQ(s.OrderRivaTunerT[4], "");
             EXPECT_EQ(s.OrderAtiToolF[3], "fanspeed");
             EXPECT_EQ(s.OrderAtiToolT[3], "");
         }},
        {"German flag is case-sensitive", kClientIni, "[Misc]\r\nLangFile=deutsch.lng\r\n",
         [](const tSettings& s, auto&) { EXPECT_FALSE(s.German); }},
        {"German flag", kClientIni, "[Misc]\r\nLangFile=Deutsch.lng\r\n",
         [](const tSettings& s, auto&) { EXPECT_TRUE(s.German); }},
        {"folders", kClientIni, "[Misc]\r\nLocalPath=\r\nAquaeroPath=.\r\nBOINCPath=/var/boinc\r\n",
         [](const tSettings& s, const std::string& settingsDir) {
             // An empty LocalPath and a "." both resolve to the settings directory. A given folder
             // gets a trailing "/".
             EXPECT_EQ(s.LocalPath, settingsDir);
             EXPECT_EQ(s.AquaeroPath, settingsDir);
             EXPECT_EQ(s.BOINCPath, "/var/boinc/");
         }},
        // An empty folder of the aquaero software or of BOINC is looked for by
        // the reading pass, so the load leaves it empty.
        {"searched folders stay empty", kClientIni, "[Misc]\r\nAquaeroPath=\r\nBOINCPath= \r\n",
         [](const tSettings& s, auto&) {
             // " " counts as empty, so the value is trimmed before the empty test.
             EXPECT_EQ(s.AquaeroPath, "");
             EXPECT_EQ(s.BOINCPath, "");
         }},
        {"picture names keep the file part", kClientIni,
         "[Light]\r\nLight=/srv/www/my.png\r\n[Banner]\r\nBanner=C:\\pics\\wide.gif\r\n",
         [](const tSettings& s, auto&) {
             // Only the part after the last separator is kept, with either "/" or "\\" accepted as
             // a separator.
             EXPECT_EQ(s.Light, "my.png");
             EXPECT_EQ(s.Banner, "wide.gif");
         }},
        {"SpeedFan parameters", kClientIni, "[Misc]\r\nSpeedFanParams=-x\r\n",
         [](const tSettings& s, auto&) { EXPECT_EQ(s.SpeedFanParams, " -x"); }},
        {"record uptime", kClientIni, "[Misc]\r\nupRecTime=90061\r\n",
         [](const tSettings& s, auto&) {
             // 90061 = 86400 + 3600 + 60 + 1, which gives one day, one hour, one minute and one
             // second.
             EXPECT_EQ(s.upRecSeconds, 90061u);
             EXPECT_EQ(s.upRecDays, 1);
             EXPECT_EQ(s.upRecHours, 1);
             EXPECT_EQ(s.upRecMinutes, 1);
             EXPECT_EQ(s.upRecSecs, 1);
         }},
        {"record uptime not a number", kClientIni, "[Misc]\r\nupRecTime=soon\r\n",
         [](const tSettings& s, auto&) {
             // A non-number gives 0 seconds, and the text field itself is rewritten to "0".
             EXPECT_EQ(s.upRecSeconds, 0u);
             EXPECT_EQ(s.upRecTime, "0");
         }},
        {"suspend not allowed", kClientIni, "[PowerOff]\r\nEmergencySuspend=1\r\n",
         [](const tSettings& s, auto&) { EXPECT_FALSE(s.EmergencySuspend); }},
        {"display states as read", kClientIni,
         "[Temperatures]\r\nvisT2=0\r\nvisT3=2\r\n[Voltages]\r\nvisV1=1\r\n[Fans]\r\nvisF1=1\r\n",
         [](const tSettings& s, auto&) {
             // Display states are stored as read, with no bool clamp: visT3=2 stays 2. visT1 is
             // absent and keeps its default 1, and visV1=1 overrides the default 0.
             EXPECT_EQ(s.visT[0], 1);
             EXPECT_EQ(s.visT[1], 0);
             EXPECT_EQ(s.visT[2], 2);
             EXPECT_EQ(s.visV[0], 1);
             EXPECT_TRUE(s.visF[0]);
         }},
    };
    // A fresh fixture for each case keeps one case's file out of the next case's load.
    for (const tLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::tSettingsFixture f;
        f.WriteFile(c.file, c.content);
        c.check(f.Load(), f.context.settingsDirectory);
    }
}

TEST(SettingsLoad, UnconfiguredDriveKeepsItsAlarmLimit) {
    test::tSettingsFixture f;
    f.WriteFile(kClientIni,
                "[Disk]\r\ndriveDisk1=x\r\nenalDisk1=1\r\nalertDisk1=5\r\n"
                "driveDisk2=/\r\nenalDisk2=1\r\nalertDisk2=6\r\n");
    tSettings settings;
    settings.alertDisk[0] = 777;
    LoadSettings(settings, f.context);
    // "x" names no drive, so the slot is cleared and its alarm switched off. Its limit keeps the
    // in-memory 777, which is neither the file's 5 nor the table default.
    EXPECT_EQ(settings.driveDisk[0], "");
    EXPECT_FALSE(settings.enalDisk[0]);
    EXPECT_EQ(settings.alertDisk[0], 777);
    EXPECT_EQ(settings.driveDisk[1], "/") << "the root mount point is a drive";
    EXPECT_TRUE(settings.enalDisk[1]);
    EXPECT_EQ(settings.alertDisk[1], 6);
}

// With both power capabilities on, the file's EmergencySuspend=1 is kept, while the "suspend not
// allowed" load case without them drops it. A Debug switch that is already on in memory survives a
// file value of 0.
TEST(SettingsLoad, DebugSwitchStaysOnAndSuspendFollowsTheMachine) {
    test::tSettingsFixture f;
    f.power.capabilities = {true, true};
    f.WriteFile(kClientIni, "[Debug]\r\nDebug=0\r\n[PowerOff]\r\nEmergencySuspend=1\r\n");
    tSettings settings;
    settings.Debug = true;
    LoadSettings(settings, f.context);
    EXPECT_TRUE(settings.Debug);
    EXPECT_TRUE(settings.EmergencySuspend);
    EXPECT_TRUE(settings.HibernateAllowed);
    EXPECT_TRUE(settings.SuspendAllowed);
}

TEST(SettingsLoad, PackagedCopyChecksForUpdatesOnlyWhenTurnedOn) {
    test::tSettingsFixture f;
    EXPECT_TRUE(f.Load().CheckForUpdate);
    // The marker file lies in the program directory, one level up from the settings folder. Its
    // presence turns the default for update checks off.
    f.WriteFile("../program/packaged", "");
    EXPECT_FALSE(f.Load().CheckForUpdate);
    // The user's choice in the file counts, packaged or not.
    f.WriteFile(kClientIni, "[Misc]\r\nCheckForUpdate=1\r\n");
    // A value given in the file overrides that marker.
    EXPECT_TRUE(f.Load().CheckForUpdate);
}

TEST(SettingsLoad, PlainPasswordsAreMigratedByOneLoad) {
    test::tSettingsFixture f;
    f.WriteFile(kServerIni,
                "[FTP]\r\nHost=ftp.example\r\nPass=ftp secret\r\n[SMTP]\r\nSMTPPass=mail\r\n"
                "[Proxy]\r\nProxyPass=proxy\r\nHTTPProxyPass=web\r\n; kept\r\n");
    // The mode is set to 0644 first, so the 0600 check below proves that the load itself tightened
    // it.
    chmod((f.dir / "settings/CXServer.ini").c_str(), 0644);
    // One load both returns the plain passwords and rewrites the file with each one moved to its
    // encoded key.
    tSettings settings = f.Load();
    EXPECT_EQ(settings.FTPPass, "ftp secret");
    EXPECT_EQ(settings.SMTPPass, "mail");
    EXPECT_EQ(settings.FTPProxyPass, "proxy");
    EXPECT_EQ(settings.HTTPProxyPass, "web");

    const tIniFile ini = f.Ini(kServerIni);
    struct tPair {
        const char* section;
        const char* plain;
        const char* crypt;
        const char* password;
    };
    const tPair pairs[] = {{"FTP", "Pass", "FTPPassCrypt", "ftp secret"},
                           {"SMTP", "SMTPPass", "SMTPPassCrypt", "mail"},
                           {"Proxy", "ProxyPass", "FTPProxyPassCrypt", "proxy"},
                           {"Proxy", "HTTPProxyPass", "HTTPProxyPassCrypt", "web"}};
    for (const tPair& p : pairs) {
        EXPECT_FALSE(ini.ValueExists(p.section, p.plain)) << p.plain;
        // EncodePassword with the fixture's event log gives the expected encoded form for each
        // pair.
        EXPECT_EQ(ini.ReadString(p.section, p.crypt, ""), EncodePassword(p.password, f.events));
    }
    // The rewrite keeps lines it does not own, such as the comment.
    EXPECT_NE(f.ReadFile(kServerIni).find("; kept\r\n"), std::string::npos);
    // No plain text from the FTP password remains anywhere in the file.
    EXPECT_EQ(f.ReadFile(kServerIni).find("secret"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((f.dir / "settings/CXServer.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The second load reads the scrambled form and changes nothing.
    const std::string migrated = f.ReadFile(kServerIni);
    // Reading the encoded key gives the same password, and a file already in encoded form is left
    // exactly as it was.
    EXPECT_EQ(f.Load().FTPPass, "ftp secret");
    EXPECT_EQ(f.ReadFile(kServerIni), migrated);
}

TEST(SettingsLoad, UnreadableFileEndsOnlyItsOwnStep) {
    test::tSettingsFixture f;
    // A folder in place of a file makes that file's read fail, while the display file between the
    // two loads normally.
    fs::create_directory(f.dir / "settings" / std::string(kClientIni));
    f.WriteFile(kDisplayIni, "[Misc]\r\nStatsWidth=600\r\n");
    fs::create_directory(f.dir / "settings" / std::string(kServerIni));
    tSettings settings;
    settings.nameT[0] = "previous";
    LoadSettings(settings, f.context);
    EXPECT_EQ(settings.nameT[0], "previous") << "fields of the failed step keep their values";
    EXPECT_EQ(settings.StatsWidth, 600);
    const std::string events = f.Events();
    // Each failed file logs its own event, and the display step, which succeeded, logs none.
    EXPECT_NE(events.find("rr2 cannot read"), std::string::npos) << events;
    EXPECT_NE(events.find("rr4 cannot read"), std::string::npos) << events;
    EXPECT_EQ(events.find("rr3 "), std::string::npos) << events;
}

TEST(SettingsLoad, AutostartEntries) {
    test::tSettingsFixture f;
    f.dir.Write("xdg-autostart/calorix.desktop", "[Desktop Entry]\n");
    // The machine-wide entry alone is enough to set Autostart for this user.
    EXPECT_TRUE(f.Load().Autostart) << "the machine-wide entry starts the user's sessions too";
    f.dir.Write("user-autostart/calorix.desktop", "[Desktop Entry]\nHidden=true\n");
    // A user entry with Hidden=true overrides the machine-wide entry for this user only.
    EXPECT_FALSE(f.Load().Autostart) << "the user's own override turns it off for them";
    EXPECT_TRUE(fs::exists(f.dir / "user-autostart/calorix.desktop")) << "and stays";

    // The system account never starts with a session.
    f.context.userName = "root";
    tSettings service = f.Load();
    EXPECT_TRUE(service.RunningAsService);
    EXPECT_FALSE(service.Autostart);
    EXPECT_FALSE(fs::exists(f.dir / "xdg-autostart/calorix.desktop"));
}

TEST(SettingsLoad, AutostartFlagKeptWhenTheEntryFolderCannotBeOpened) {
    test::tSettingsFixture f;
    // A plain file named "blocked" makes the user path below it unopenable as a folder.
    f.dir.Write("blocked", "not a folder");
    // The first path is the machine-wide folder and the second the user's own.
    tAutostart blocked({f.dir / "xdg-autostart", f.dir / "blocked" / "autostart"});
    tSettingsContext withBlocked{f.context.settingsDirectory,
                                 f.context.programDirectory,
                                 f.events,
                                 blocked,
                                 f.power,
                                 f.bus,
                                 "tester"};
    tSettings settings;
    // When the folder cannot be read, the load keeps the flag it had in memory rather than
    // guessing.
    settings.Autostart = true;
    LoadSettings(settings, withBlocked);
    EXPECT_TRUE(settings.Autostart);
}

// A program that only shows the settings (the viewer) loads them without
// changing anything: a plain-text password stays as it is (and is read), the
// system account's machine-wide entry stays, and no autostart folder is made.
TEST(SettingsLoad, ReadOnlyLoadOfTheViewerWritesNothing) {
    // machineWide goes to tAutostart as its third argument, so the root run checks the
    // machine-wide layout.
    struct tAccount {
        const char* name;
        bool machineWide;
    };
    for (const tAccount& account : {tAccount{"tester", false}, tAccount{"root", true}}) {
        test::tSettingsFixture f;
        f.debug = false;
        f.WriteFile(kServerIni, "[FTP]\r\nHost=ftp.example\r\nPass=ftp secret\r\n");
        f.WriteFile(kDisplayIni, "[Misc]\r\nBitDisplay=1\r\n");
        f.dir.Write("xdg-autostart/calorix.desktop", "[Desktop Entry]\nExec=calorix\n");
        const tAutostart autostart({f.dir / "xdg-autostart", f.dir / "user-autostart",
                                    account.machineWide});
        const tSettingsContext context{f.context.settingsDirectory,
                                       f.context.programDirectory,
                                       f.events,
                                       autostart,
                                       f.power,
                                       f.bus,
                                       account.name};
        // The snapshot of the whole fixture folder is taken before the load so that any file
        // written, moved or deleted shows up as a difference.
        const test::tFolderSnapshot before = test::FolderSnapshot(f.dir.Path());

        tSettings settings;
        // ReadOnly still reads every value, including the plain password and the autostart state,
        // but writes nothing.
        LoadSettings(settings, context, tSettingsLoad::ReadOnly);
        EXPECT_EQ(test::FolderSnapshot(f.dir.Path()), before) << account.name;
        EXPECT_EQ(settings.FTPPass, "ftp secret") << account.name;
        EXPECT_TRUE(settings.BitDisplay) << account.name;
        EXPECT_TRUE(settings.Autostart) << account.name;

        // The monitor's own load tidies both.
        LoadSettings(settings, context);
        // The same load without ReadOnly migrates the password and adjusts the entries, so the
        // folder differs afterwards.
        EXPECT_NE(test::FolderSnapshot(f.dir.Path()), before) << account.name;
    }
}

TEST(SettingsLoad, ServiceAccount) {
    // Names are matched whole and without regard to case: "rooter" does not match "root", and the
    // empty name is no service account.
    EXPECT_TRUE(IsServiceAccount("SYSTEM"));
    EXPECT_TRUE(IsServiceAccount("system"));
    EXPECT_TRUE(IsServiceAccount("root"));
    EXPECT_FALSE(IsServiceAccount("rooter"));
    EXPECT_FALSE(IsServiceAccount(""));
}

}  // namespace
}  // namespace cx

#include "readings/Hwmon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "SystemReaderHarness.h"
#include "settings/SettingsFiles.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::SysFixture;
using test::tSystemReaderHarness;

void ClearSensorSlots(tReadingSet& rs) {
    for (int i = 0; i < 10; ++i) rs.sample.T[i] = rs.sample.V[i] = rs.sample.F[i] = kNoValue16;
}

void DefaultNames(tSettings& settings) {
    for (int i = 0; i < 10; ++i) {
        settings.nameT[i] = "T" + std::to_string(i + 1);
        settings.nameV[i] = "V" + std::to_string(i + 1);
        settings.nameF[i] = "F" + std::to_string(i + 1);
    }
}

// Writes the files of one chip, hwmon0 below <root>/sys/class/hwmon.
void WriteChip(const test::tTempDir& root,
               std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [name, text] : files)
        root.Write(std::string("sys/class/hwmon/hwmon0/") + name, std::string(text) + "\n");
}

TEST(HwmonTest, InputNames) {
    struct tCase {
        const char* name;
        bool ok;
        tHwmonKind kind;
        int index;
    };
    const tCase cases[] = {
        {"temp1_input", true, tHwmonKind::Temperature, 1},
        {"temp12_input", true, tHwmonKind::Temperature, 12},
        {"fan3_input", true, tHwmonKind::Fan, 3},
        {"in0_input", true, tHwmonKind::Voltage, 0},
        {"temp1_label", false, {}, 0},
        {"temp_input", false, {}, 0},
        {"intrusion0_input", false, {}, 0},
        {"power1_input", false, {}, 0},
    };
    for (const tCase& c : cases) {
        tHwmonKind kind{};
        int index = -1;
        EXPECT_EQ(ParseHwmonInputName(c.name, kind, index), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST(HwmonTest, ChipsAreOrderedByTheirDeviceNotTheirNumber) {
    const std::vector<tHwmonChip> chips = ScanHwmonChips(SysFixture("hwmon"));
    ASSERT_EQ(chips.size(), 3u);
    // hwmon3, hwmon0, hwmon1: coretemp.0 and nct6775.656 sit under platform/, acpitz under
    // virtual/.
    EXPECT_EQ(chips[0].name, "coretemp");
    EXPECT_EQ(chips[1].name, "nct6775");
    EXPECT_EQ(chips[2].name, "acpitz");
    ASSERT_EQ(chips[0].inputs.size(), 3u);
    EXPECT_EQ(chips[0].inputs[0].label, "Package id 0");
    EXPECT_EQ(chips[0].inputs[2].index, 10);  // temp10 after temp2
    // Temperatures, then fans, then voltages.
    ASSERT_EQ(chips[1].inputs.size(), 5u);
    EXPECT_EQ(chips[1].inputs[0].label, "temp1");
    EXPECT_EQ(chips[1].inputs[1].label, "fan1");
    EXPECT_EQ(chips[1].inputs[4].label, "+12V");
}

// Two chips of one device with one name are told apart by a suffix. The
// suffix went by the string order of hwmonN (hwmon10 before hwmon9) and
// could give a chip the id another device has by its own path.
TEST(HwmonTest, ChipIdsAreUniqueAndFollowTheRegistrationOrder) {
    test::tTempDir root;
    const auto chip = [&](const std::string& device, const std::string& entry,
                          const std::string& name) {
        const std::string folder = "sys/devices/platform/" + device + "/hwmon/" + entry;
        root.Write(folder + "/name", name + "\n");
        root.Write(folder + "/temp1_input", "40000\n");
        std::filesystem::create_directories(root.Path() / "sys/class/hwmon");
        std::filesystem::create_directory_symlink(
            "../../devices/platform/" + device + "/hwmon/" + entry,
            root.Path() / "sys/class/hwmon" / entry);
    };
    chip("board", "hwmon10", "twin");
    chip("board", "hwmon9", "twin");
    chip("board/twin_2", "hwmon3", "other");
    chip("board/twin", "hwmon4", "other");
    std::map<std::string, std::string> ids;  // hwmonN to id
    for (const tHwmonChip& c : ScanHwmonChips(root.Path().string())) {
        ids[std::filesystem::path(c.directory).filename().string()] = c.id;
    }
    // The two "twin" chips step over the ids the other two have by their paths.
    const std::map<std::string, std::string> expected{{"hwmon9", "platform_board_twin_3"},
                                                      {"hwmon10", "platform_board_twin_4"},
                                                      {"hwmon3", "platform_board_twin_2"},
                                                      {"hwmon4", "platform_board_twin"}};
    EXPECT_EQ(ids, expected);
}

TEST(HwmonTest, RunningSlotNumbersAndNamesForDefaultLabels) {
    tSystemReaderHarness h(SysFixture("hwmon"));
    ClearSensorSlots(h.rs);
    DefaultNames(h.settings);
    h.settings.nameT[1] = "CPU core";  // a user's label stays
    tHwmonSource source;
    source.Read(h.context);

    const int16_t temps[] = {4500, 4300, 4150, 3850, 2780, kNoValue16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.rs.sample.T[i], temps[i]) << "T" << i + 1;
    EXPECT_EQ(h.rs.sample.F[0], 1200);
    EXPECT_EQ(h.rs.sample.F[1], 0);  // the pass turns a stopped fan into the marker
    EXPECT_EQ(h.rs.sample.F[2], kNoValue16);
    EXPECT_EQ(h.rs.sample.V[0], 104);
    EXPECT_EQ(h.rs.sample.V[1], 1210);

    EXPECT_EQ(h.settings.nameT[0], "Package id 0");
    EXPECT_EQ(h.settings.nameT[1], "CPU core");
    EXPECT_EQ(h.settings.nameT[3], "nct6775 temp1");
    EXPECT_EQ(h.settings.nameT[4], "acpitz temp1");
    EXPECT_EQ(h.settings.nameV[1], "+12V");
    EXPECT_EQ(h.settings.nameF[0], "nct6775 fan1");
    EXPECT_EQ(h.settings.nameT[5], "T6");

    // Names are given once: a label reset to its default later stays as it is.
    h.settings.nameT[0] = "T1";
    source.Read(h.context);
    EXPECT_EQ(h.settings.nameT[0], "T1");
    // Settings loaded again (the editor applied) hold the default labels
    // again: the slots take their sensors' names anew.
    source.SettingsReloaded();
    source.Read(h.context);
    EXPECT_EQ(h.settings.nameT[0], "Package id 0");
    EXPECT_EQ(h.settings.nameT[1], "CPU core");
}

TEST(HwmonTest, TemperatureSlotsCarryTheirSensorsOwnLimits) {
    tSystemReaderHarness h(SysFixture("hwmon"));
    ClearSensorSlots(h.rs);
    h.rs.sensorCritT[5] = 1234;  // left from an earlier pass: the pass resets them
    h.rs.sensorMaxT.fill(0);
    h.rs.sensorCritT.fill(0);
    tHwmonSource source;
    source.Read(h.context);
    // coretemp's temp1 publishes a critical limit and no maximum.
    EXPECT_EQ(h.rs.sensorCritT[0], 10000);
    EXPECT_EQ(h.rs.sensorMaxT[0], 0);
    EXPECT_EQ(h.rs.sensorCritT[1], 0);
}

TEST(HwmonTest, AChipsNonsenseLimitIsIgnoredNotActedOn) {
    struct tCase {
        int64_t max, crit;
        tChipLimitVerdict maxVerdict, critVerdict;
    };
    using enum tChipLimitVerdict;
    const tCase cases[] = {
        {80000, 100000, Plausible, Plausible},
        {0, 20000, None, BelowFloor},  // a drive's trip point of 20 °C
        {39999, 40000, BelowFloor, Plausible},
        {150000, 150001, Plausible, AboveCeiling},
        {127000, 255000, Plausible, AboveCeiling},  // register defaults
        {84850, 84850, Plausible, NotAboveMax},     // critical at the maximum
        {90000, 85000, Plausible, NotAboveMax},
        {20000, 85000, BelowFloor, Plausible},  // an ignored maximum leaves the critical alone
    };
    for (const tCase& c : cases) {
        const tChipLimitVerdicts v = JudgeChipLimits(c.max, c.crit);
        EXPECT_EQ(v.max, c.maxVerdict) << c.max << " " << c.crit;
        EXPECT_EQ(v.crit, c.critVerdict) << c.max << " " << c.crit;
    }

    // An NVMe drive at 38 °C whose critical limit says 20 °C: the slot
    // carries no acting limit, the ignored one apart, named once per scan.
    test::tTempDir root;
    WriteChip(root, {{"name", "nvme"},
                     {"temp1_input", "38000"},
                     {"temp1_label", "Composite"},
                     {"temp1_max", "84850"},
                     {"temp1_crit", "20000"}});
    tSystemReaderHarness h(root.Path().string());
    tHwmonSource source;
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 3800);
    EXPECT_EQ(h.rs.sensorMaxT[0], 8485);
    EXPECT_EQ(h.rs.sensorCritT[0], 0);
    EXPECT_EQ(h.rs.ignoredMaxT[0], 0);
    EXPECT_EQ(h.rs.ignoredCritT[0], 2000);
    ASSERT_EQ(h.rs.ignoredChipLimits.size(), 1u);
    const tIgnoredChipLimit& l = h.rs.ignoredChipLimits[0];
    EXPECT_EQ(l.chipName + " " + l.sensor + "_" + l.limit + " " + l.label + " " + l.why,
              "nvme temp1_crit Composite below 40 °C");
    EXPECT_EQ(l.hundredths, 2000);
}

TEST(HwmonTest, AnUnreadableFanInputIsMarkedNotTakenForAStop) {
    test::tTempDir root;
    WriteChip(root, {{"name", "nct6775"}, {"fan1_input", "1200"}, {"fan2_input", "0"}});
    tSystemReaderHarness h(root.Path().string());
    tHwmonSource source;
    source.Read(h.context);
    EXPECT_FALSE(h.rs.unreadableF[0]);
    EXPECT_FALSE(h.rs.unreadableF[1]);
    std::filesystem::remove(root / "sys/class/hwmon/hwmon0/fan1_input");
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.F[0], kNoValue16);
    EXPECT_TRUE(h.rs.unreadableF[0]);
    EXPECT_FALSE(h.rs.unreadableF[1]) << "a fan reading 0 rpm is read, not lost";
}

TEST(HwmonTest, BoundSlotsTakeTheirSensorAndRunningNumbersStepOverThem) {
    tSystemReaderHarness h(SysFixture("hwmon"));
    ClearSensorSlots(h.rs);
    DefaultNames(h.settings);
    tHwmonSource source({{"T3", "coretemp:Package id 0"},
                         {"t1", "acpitz:temp1"},
                         {"F2", "nct6775:fan1"},
                         {"T9", "nochip:temp1"},     // nothing matches: left alone
                         {"X1", "coretemp:Core 0"},  // not a slot
                         {"T11", "coretemp:Core 0"},
                         {"T4", "no colon"}});
    h.rs.sample.T[8] = 1234;
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 2780);  // acpitz
    EXPECT_EQ(h.rs.sample.T[1], 4300);  // Core 0, first running slot not bound
    EXPECT_EQ(h.rs.sample.T[2], 4500);  // Package id 0
    EXPECT_EQ(h.rs.sample.T[3], 4150);
    EXPECT_EQ(h.rs.sample.T[4], 3850);
    EXPECT_EQ(h.rs.sample.T[5], kNoValue16);
    EXPECT_EQ(h.rs.sample.T[8], 1234);
    EXPECT_EQ(h.rs.sample.F[0], 0);  // fan2 took the first free fan slot
    EXPECT_EQ(h.rs.sample.F[1], 1200);
    EXPECT_EQ(h.settings.nameT[2], "Package id 0");
}

TEST(HwmonTest, ZeroTemperatureIsNoValueUnlessAcceptedAndNewChipsAreSeen) {
    test::tTempDir root;
    WriteChip(root, {{"name", "k10temp"}, {"temp1_input", "0"}, {"temp2_input", "-5000"}});
    tSystemReaderHarness h(root.Path().string());
    tHwmonSource source;
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], kNoValue16);
    EXPECT_EQ(h.rs.sample.T[1], kNoValue16);
    h.settings.AcceptZeroValue = true;
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 0);
    EXPECT_EQ(h.rs.sample.T[1], -500);

    // A chip whose driver loads later joins on the next pass, in the next
    // free slot: the sensors already read keep theirs, though "amdgpu" sorts
    // before "k10temp".
    root.Write("sys/class/hwmon/hwmon1/name", "amdgpu\n");
    root.Write("sys/class/hwmon/hwmon1/temp1_input", "51000\n");
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 0);
    EXPECT_EQ(h.rs.sample.T[1], -500);
    EXPECT_EQ(h.rs.sample.T[2], 5100);
}

TEST(HwmonTest, AChipThatGoesAwayLeavesItsSlotsEmptyAndShiftsNone) {
    test::tTempDir root;
    fs::copy(SysFixture("hwmon"), root.Path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tSystemReaderHarness h(root.Path().string());
    ClearSensorSlots(h.rs);
    DefaultNames(h.settings);
    tHwmonSource source;
    source.Read(h.context);
    ASSERT_EQ(h.rs.sample.T[0], 4500);  // coretemp: T1 to T3
    ASSERT_EQ(h.rs.sample.T[3], 3850);  // nct6775: T4, F1, F2
    ASSERT_EQ(h.rs.sample.F[0], 1200);

    // coretemp goes, then nct6775: their slots hold no value (never their
    // last one), no other sensor moves in, and a gone temperature keeps its
    // sensor's limit so the guard calls it lost instead of dropping it.
    fs::remove(root / "sys/class/hwmon/hwmon3");
    source.Read(h.context);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(h.rs.sample.T[n], kNoValue16) << "T" << n + 1;
    EXPECT_EQ(h.rs.sample.T[3], 3850);
    EXPECT_EQ(h.rs.sample.T[4], 2780);
    EXPECT_EQ(h.rs.sensorCritT[0], 10000);
    EXPECT_EQ(h.settings.nameT[0], "Package id 0");
    EXPECT_EQ(h.settings.nameT[3], "nct6775 temp1");
    fs::remove(root / "sys/class/hwmon/hwmon0");
    h.rs.unreadableF.fill(false);
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.F[0], kNoValue16);
    EXPECT_TRUE(h.rs.unreadableF[0]) << "a gone fan is lost, not stopped";
    EXPECT_EQ(h.rs.sample.T[4], 2780);

    // Back again, each in its own slots.
    fs::create_directory_symlink("../../devices/platform/coretemp.0/hwmon/hwmon3",
                                 root / "sys/class/hwmon/hwmon3");
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 4500);
    EXPECT_EQ(h.rs.sample.T[3], kNoValue16);
    EXPECT_EQ(h.rs.sample.T[4], 2780);

    // A slot bound to its sensor by OrderHwmon empties the same way.
    tHwmonSource bound(tHwmonBindings{{"T10", "acpitz:temp1"}});
    bound.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[9], 2780);
    fs::remove(root / "sys/class/hwmon/hwmon1");
    bound.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[9], kNoValue16);
}

TEST(HwmonTest, SensorsOutsideTheSlotsGoToTheGuardWithTheirChipsLimits) {
    // Twelve temperatures and eleven fans on one chip: temp11, temp12 and
    // fan11 find no slot.
    test::tTempDir root;
    const std::string chip = "sys/class/hwmon/hwmon0/";
    root.Write(chip + "name", "nct6775\n");
    for (int n = 1; n <= 12; ++n)
        root.Write(chip + "temp" + std::to_string(n) + "_input", std::to_string(30000 + n) + "\n");
    for (int n = 1; n <= 11; ++n) root.Write(chip + "fan" + std::to_string(n) + "_input", "1200\n");
    WriteChip(root, {{"temp1_max", "80000"},  // a slot's sensor: the slot watches it
                     {"fan1_min", "500"},
                     {"temp11_label", "SYSTIN"},
                     {"temp11_input", "90000"},
                     {"temp11_max", "80000"},
                     {"temp11_crit", "95000"},
                     {"temp12_crit", "20000"},  // implausible: temp12 has nothing that acts
                     {"fan11_min", "600"}});
    tSystemReaderHarness h(root.Path().string());
    tHwmonSource source;
    source.Read(h.context);
    const auto listed = [&] {
        std::string out;
        for (const tChipSensor& s : h.rs.chipSensors) {
            out += s.key.substr(s.key.rfind('/') + 1) + " " + s.label + " " +
                   (s.present ? std::to_string(s.value) : "-") + " " + std::to_string(s.warn) +
                   " " + std::to_string(s.crit) + ";";
        }
        return out;
    };
    EXPECT_EQ(listed(), "temp11 nct6775 SYSTIN 9000 8000 9500;fan11 nct6775 fan11 1200 600 0;");
    ASSERT_FALSE(h.rs.chipSensors.empty());
    EXPECT_EQ(h.rs.chipSensors[0].key, h.rs.ignoredChipLimits.at(0).chipId + "/temp11");

    // An input that cannot be read has no value; a chip that goes keeps its
    // sensors listed without one, with their last limits, until it is back.
    fs::remove(root / (chip + "temp11_input"));
    source.Read(h.context);
    EXPECT_EQ(listed(), "temp11 nct6775 SYSTIN - 8000 9500;fan11 nct6775 fan11 1200 600 0;");
    fs::rename(root / "sys/class/hwmon/hwmon0", root / "gone");
    source.Read(h.context);
    EXPECT_EQ(listed(), "temp11 nct6775 SYSTIN - 8000 9500;fan11 nct6775 fan11 - 600 0;");
    root.Write("gone/temp11_input", "91000\n");
    fs::rename(root / "gone", root / "sys/class/hwmon/hwmon0");
    source.Read(h.context);
    EXPECT_EQ(listed(), "temp11 nct6775 SYSTIN 9100 8000 9500;fan11 nct6775 fan11 1200 600 0;");

    // Bound to a slot, temp11 is the slot's alone.
    source.SetBindings({{"T1", "nct6775:SYSTIN"}});
    source.Read(h.context);
    EXPECT_EQ(listed(), "fan11 nct6775 fan11 1200 600 0;");
}

TEST(HwmonTest, BindingsOfTheOrderHwmonSectionReachTheirSlots) {
    tSystemReaderHarness h(SysFixture("hwmon"));
    test::tTempDir settingsDir;
    settingsDir.Write("CXClient.ini",
                      "[OrderHwmon]\r\nT2=acpitz:temp1\r\nf3=nct6775:fan1\r\nX1=acpitz:temp1\r\n");
    const tAutostart noAutostart{tAutostartFolders{}};
    tRecordingPowerBackend power;
    const tMessageBus bus{settingsDir.Dir()};
    const tSettingsContext settingsContext{
        settingsDir.Dir(), settingsDir.Dir(), h.events, noAutostart, power, bus, "tester"};
    LoadSettings(h.settings, settingsContext);
    EXPECT_EQ(h.settings.OrderHwmon,
              (tHwmonBindings{{"T2", "acpitz:temp1"}, {"F3", "nct6775:fan1"}}));

    ClearSensorSlots(h.rs);
    tHwmonSource source;
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 4500);
    EXPECT_EQ(h.rs.sample.T[1], 2780);  // acpitz, bound
    EXPECT_EQ(h.rs.sample.T[2], 4300);
    EXPECT_EQ(h.rs.sample.F[2], 1200);

    // A section changed while the program runs takes effect at the next pass.
    h.settings.OrderHwmon = {{"T1", "nct6775:temp1"}};
    ClearSensorSlots(h.rs);
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 3850);
    EXPECT_EQ(h.rs.sample.T[1], 4500);
    EXPECT_EQ(h.rs.sample.F[0], 1200);

    // Without the section the bindings are gone.
    settingsDir.Write("CXClient.ini", "[Misc]\r\n");
    LoadSettings(h.settings, settingsContext);
    EXPECT_TRUE(h.settings.OrderHwmon.empty());
    ClearSensorSlots(h.rs);
    source.Read(h.context);
    EXPECT_EQ(h.rs.sample.T[0], 4500);
    EXPECT_EQ(h.rs.sample.T[3], 3850);
}

}  // namespace
}  // namespace cx

#include "monitor/core/Guard.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/ExtraChipFixtures.h"

namespace cx {
namespace {

// Feeds one watch through a sequence of readings (nullopt: no value) and
// lists the changes as "reading:level", readings counted from 1.
std::string Changes(tWatch watch, const std::vector<std::optional<double>>& readings,
                    int readingsToRise = 3) {
    tGuard guard;
    std::string out;
    for (size_t i = 0; i < readings.size(); ++i) {
        watch.present = readings[i].has_value();
        watch.value = readings[i].value_or(0);
        for (const tAlarm& a : guard.Feed({watch}, readingsToRise)) {
            if (!out.empty()) out += ' ';
            out += std::to_string(i + 1) + ":" + std::string(AlarmLevelName(a.level));
        }
    }
    return out;
}

// A named sequence of readings and the changes it must bring.
struct tSequenceCase {
    const char* name;
    std::vector<std::optional<double>> readings;
    const char* expected;
};

tWatch Temperature(double warn, double crit) {
    tWatch w;
    w.slot = "T1";
    w.name = "CPU";
    w.unit = "°C";
    w.warn = warn;
    w.crit = crit;
    w.hysteresis = 3;
    return w;
}

// A fan with a 600 rpm minimum that must turn before it can stall.
tWatch Fan() {
    tWatch w;
    w.slot = "F1";
    w.unit = "rpm";
    w.side = tLimitSide::Below;
    w.warn = 600;
    w.needsStart = true;
    w.canBeLost = false;
    return w;
}

TEST(GuardTest, TemperatureAlarmsRiseHoldAndClear) {
    const std::nullopt_t none = std::nullopt;
    const tSequenceCase cases[] = {
        {"rises after three readings beyond", {70, 82, 83, 84, 85}, "4:warning"},
        {"a one-reading spike raises nothing", {70, 95, 70, 95, 70, 95}, ""},
        {"no flapping inside the hysteresis", {81, 81, 81, 79, 81, 78, 80, 77.5}, "3:warning"},
        {"clears after as many readings inside the hysteresis as rising takes",
         {81, 81, 81, 76.9, 76, 75},
         "3:warning 6:cleared"},
        {"critical outranks warning", {95, 95, 95}, "3:critical"},
        {"critical steps down to warning, then clears",
         {95, 95, 95, 86, 86, 86, 70, 70, 70},
         "3:critical 6:warning 9:cleared"},
        {"critical falling straight under both limits clears at once",
         {95, 95, 95, 70, 70, 70},
         "3:critical 6:cleared"},
        {"critical within its hysteresis holds", {95, 95, 95, 88, 95}, "3:critical"},
        {"a warning climbs to critical", {85, 85, 85, 92, 92, 92}, "3:warning 6:critical"},
        {"a slot without a value for three readings is lost, and found again",
         {60, none, none, none, none, 60},
         "4:lost 6:cleared"},
        {"a slot never seen is not lost", {none, none, none, none}, ""},
        {"lost while in alarm, found again beyond the limit rises anew",
         {95, 95, 95, none, none, none, 95, 95, 95},
         "3:critical 6:lost 7:cleared 9:critical"},
    };
    for (const tSequenceCase& c : cases)
        EXPECT_EQ(Changes(Temperature(80, 90), c.readings), c.expected) << c.name;
}

TEST(GuardTest, OneCoolReadingRestartsNothing) {
    // A throttling processor at 96 °C with its critical limit at 95 dips
    // under the hysteresis for single readings: the alarm holds; only as many
    // cool readings in a row as rising takes clear it.
    const std::nullopt_t none = std::nullopt;
    const tSequenceCase cases[] = {
        {"single dips", {96, 96, 96, 91, 96, 96, 91, 96, 91, 96}, "3:critical"},
        {"two dips in a row", {96, 96, 96, 91, 91, 96, 96}, "3:critical"},
        {"a dip broken by a missing reading starts counting again",
         {96, 96, 96, 91, 91, none, 91, 91, 91},
         "3:critical 9:cleared"},
        {"a warm reading between cool ones starts counting again",
         {96, 96, 96, 91, 91, 93, 91, 91, 91},
         "3:critical 9:cleared"},
    };
    for (const tSequenceCase& c : cases)
        EXPECT_EQ(Changes(Temperature(0, 95), c.readings), c.expected) << c.name;
}

TEST(GuardTest, TheReadingCountIsTheSetting) {
    EXPECT_EQ(Changes(Temperature(80, 0), {85}, 1), "1:warning");
    EXPECT_EQ(Changes(Temperature(80, 0), {85, 85, 85, 85, 85}, 5), "5:warning");
}

TEST(GuardTest, FansStallOnlyAfterTurningAndBatteriesOnlyWhileDischarging) {
    tWatch fan = Fan();
    fan.hysteresis = 60;
    // A fan that never turned (an empty header) never stalls; one that stops does.
    EXPECT_EQ(Changes(fan, {0, 0, 0, 0}), "");
    EXPECT_EQ(Changes(fan, {1200, 0, 0, 0, 640, 700, 700, 700}), "4:warning 8:cleared");
    fan.crit = 600;
    fan.warn = 0;
    EXPECT_EQ(Changes(fan, {1200, 300, 300, 300}), "4:critical");

    tWatch battery;
    battery.slot = "Bat";
    battery.unit = "%";
    battery.side = tLimitSide::Below;
    battery.warn = 10;
    battery.hysteresis = 3;
    battery.canBeLost = false;
    EXPECT_EQ(Changes(battery, {12, 9, 8, 7, 12, 14, 14, 14}), "4:warning 8:cleared");
    battery.armed = false;  // on mains
    EXPECT_EQ(Changes(battery, {5, 5, 5, 5}), "");
}

TEST(GuardTest, AnUnreadableFanIsLostNotStalled) {
    // A fan at 1200 rpm whose input file goes: no "critical 0 rpm" but
    // "lost"; a fan that really stops still stalls.
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    settings.minF[0] = 600;
    settings.critF[0] = true;
    tGuard guard;
    std::string out;
    for (int reading = 1; reading <= 6; ++reading) {
        rs.sample.F[0] = reading == 1 ? 1200 : kNoValue16;
        rs.unreadableF[0] = reading >= 2 && reading <= 4;
        for (const tAlarm& a : guard.Feed(GuardWatches(rs, settings), 3))
            out += std::to_string(reading) + ":" + std::string(AlarmLevelName(a.level)) + " ";
    }
    // Lost at the third unreadable pass; read again as stopped, it clears
    // its "lost" and stalls after as many readings.
    EXPECT_EQ(out, "4:lost 5:cleared ");
    for (int reading = 7; reading <= 8; ++reading) guard.Feed(GuardWatches(rs, settings), 3);
    ASSERT_EQ(guard.ActiveAlarms().size(), 1u);
    EXPECT_EQ(guard.ActiveAlarms()[0].level, tAlarmLevel::Critical);
}

TEST(GuardTest, StaleValuesAreLostEvenWhereAMissingOneIsNot) {
    // A fan fed by a block whose writer ended: its last speed stays in the
    // slot, but it is no reading, so the fan counts as lost.
    tWatch fan = Fan();
    fan.present = true;
    fan.value = 1200;
    tGuard guard;
    std::string out;
    for (int reading = 1; reading <= 7; ++reading) {
        fan.stale = reading >= 2 && reading <= 5;
        for (const tAlarm& a : guard.Feed({fan}, 3)) {
            out += std::to_string(reading) + ":" + std::string(AlarmLevelName(a.level)) + " ";
        }
    }
    EXPECT_EQ(out, "4:lost 6:cleared ");
    ASSERT_TRUE(guard.ActiveAlarms().empty());

    // GuardWatches marks the slots the reading set marks.
    tReadingSet rs;
    tSettings settings;
    settings.critT[2] = 90;
    settings.minF[1] = 500;
    rs.sample.T[2] = 4000;
    rs.sample.F[1] = 1500;
    rs.staleT[2] = true;
    rs.staleF[1] = true;
    int marked = 0;
    for (const tWatch& w : GuardWatches(rs, settings)) {
        EXPECT_EQ(w.stale, w.slot == "T3" || w.slot == "F2") << w.slot;
        marked += w.stale;
    }
    EXPECT_EQ(marked, 2);
}

TEST(GuardTest, WatchesComeFromTheSettingsAndTheSensorsOwnLimits) {
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    // No limits of its own and none from a sensor: nothing is watched.
    EXPECT_TRUE(GuardWatches(rs, settings).empty());

    rs.sample.T[0] = 8800;
    rs.sensorMaxT[0] = 8000;
    rs.sensorCritT[0] = 10000;
    rs.sensorCritT[1] = 9500;
    settings.critT[1] = 0;  // the user switched the sensor's limit off
    settings.warnT[2] = 70;
    settings.minF[0] = 500;
    settings.warnBat = 15;
    rs.sample.BatFull = 50000;
    rs.sample.BatRemaining = 5000;
    settings.enalDisk[1] = true;
    settings.alertDisk[1] = 10485760;  // 10 GB in KB
    rs.diskSlots[1] = {"/ data", 100 * 1048576, 4 * 1048576};

    const std::vector<tWatch> w = GuardWatches(rs, settings);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].slot, "T1");
    EXPECT_DOUBLE_EQ(w[0].warn, 80);
    EXPECT_DOUBLE_EQ(w[0].crit, 100);
    EXPECT_DOUBLE_EQ(w[0].value, 88);
    EXPECT_EQ(w[1].slot, "T3");
    EXPECT_DOUBLE_EQ(w[1].warn, 70);
    EXPECT_FALSE(w[1].present);
    EXPECT_EQ(w[2].slot, "F1");
    EXPECT_DOUBLE_EQ(w[2].value, 0);  // the marker of a stopped fan
    EXPECT_EQ(w[3].slot, "Bat");
    EXPECT_DOUBLE_EQ(w[3].value, 10);
    EXPECT_TRUE(w[3].armed);
    EXPECT_EQ(w[4].slot, "Disk2");
    EXPECT_EQ(w[4].name, "/ data");
    EXPECT_DOUBLE_EQ(w[4].value, 4096);
    EXPECT_DOUBLE_EQ(w[4].warn, 10240);
}

TEST(GuardTest, SensorsOutsideTheSlotsAreWatchedAgainstTheirChipsLimits) {
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    rs.chipSensors = {
        {"platform_nct6775.656/temp3", "nct6775 SYSTIN", false, true, 7000, 8000, 9500},
        {"platform_nct6775.656/fan11", "nct6775 fan11", true, true, 1200, 600, 0},
    };
    tGuard guard;
    const auto pass = [&](int32_t celsius, bool present = true) {
        rs.chipSensors[0].value = celsius * 100;
        rs.chipSensors[0].present = present;
        std::string out;
        for (const tAlarm& a : guard.Feed(GuardWatches(rs, settings), 1)) {
            out += a.slot + " " + a.name + " " + std::string(AlarmLevelName(a.level)) + " " +
                   AlarmNumber(a.limit) + (a.mayPowerOff ? " acts" : "") + ";";
        }
        return out;
    };
    EXPECT_EQ(pass(70), "");
    EXPECT_EQ(pass(90), "platform_nct6775.656/temp3 nct6775 SYSTIN warning 80;");
    EXPECT_EQ(pass(96), "platform_nct6775.656/temp3 nct6775 SYSTIN critical 95;");
    // Whether its critical alarm may power off follows the key from pass to pass.
    settings.ChipCritical = true;
    EXPECT_EQ(pass(96), "");
    EXPECT_TRUE(guard.ActiveAlarms().at(0).mayPowerOff);
    EXPECT_EQ(pass(0, false), "platform_nct6775.656/temp3 nct6775 SYSTIN lost 95 acts;");

    // The fan outside the slots stalls below its chip's minimum, a warning only.
    rs.chipSensors[1].value = 0;
    EXPECT_EQ(pass(0, false), "platform_nct6775.656/fan11 nct6775 fan11 warning 600 acts;");
    const std::vector<tWatch> w = GuardWatches(rs, settings);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].side, tLimitSide::Below);
    EXPECT_DOUBLE_EQ(w[1].crit, 0);
}

TEST(GuardTest, ADeviceReportingItselfFailingAlarmsOnceUntilItStops) {
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    tExtraChip drive{"udisks2", "ata-WDC_WD40_WX12", "drive", {}, {}};
    drive.sensors.push_back(test::ExtraSensor("temp1", "Drive", 41));
    rs.extraChips = {drive};
    tGuard guard;
    const auto pass = [&](bool failing, bool present = true) {
        rs.extraChips[0].sensors[0].failing = failing;
        rs.extraChips[0].sensors[0].present = present;
        std::string out;
        for (const tAlarm& a : guard.Feed(GuardWatches(rs, settings), 3)) {
            out += a.slot + " " + a.name + " " + std::string(AlarmLevelName(a.level)) +
                   (a.mayPowerOff ? " acts" : "") + ";";
        }
        return out;
    };
    EXPECT_EQ(pass(false), "");
    // At once, whatever the reading count: the device's own verdict.
    EXPECT_EQ(pass(true), "ata-WDC_WD40_WX12/temp1:failing drive Drive failing;");
    EXPECT_EQ(pass(true), "");
    EXPECT_EQ(pass(true, false), "") << "asleep or not, it is still failing";
    ASSERT_EQ(guard.ActiveAlarms().size(), 1u);
    EXPECT_EQ(AlarmLine(guard.ActiveAlarms()[0]),
              "Alarm ata-WDC_WD40_WX12/temp1:failing drive Drive: failing (the device reports "
              "itself failing)");
    EXPECT_EQ(pass(false), "ata-WDC_WD40_WX12/temp1:failing drive Drive cleared;");
    EXPECT_EQ(pass(false), "");
}

TEST(GuardTest, ALostSensorBeyondHwmonInASlotIsLostWithItsLimit) {
    // A GPU's temperature in T6 with its shutdown threshold as the critical
    // limit, as the hwmon step leaves a sensor that is not present: no value,
    // the limits kept.
    tReadingSet rs;
    tSettings settings;
    for (int n = 0; n < 10; ++n) rs.sample.T[n] = rs.sample.F[n] = kNoValue16;
    rs.sensorCritT[5] = 9500;
    tGuard guard;
    const auto pass = [&](int16_t value) {
        rs.sample.T[5] = value;
        std::string out;
        for (const tAlarm& a : guard.Feed(GuardWatches(rs, settings), 1))
            out += a.slot + " " + std::string(AlarmLevelName(a.level)) +
                   (a.mayPowerOff ? " acts" : "") + ";";
        return out;
    };
    EXPECT_EQ(pass(9600), "T6 critical acts;");
    EXPECT_EQ(pass(kNoValue16), "T6 lost acts;");
    EXPECT_EQ(pass(7000), "T6 cleared acts;");
}

TEST(GuardTest, ALimitSwitchedOffClearsItsAlarmOnce) {
    tGuard guard;
    tWatch w = Temperature(80, 0);
    w.present = true;
    w.value = 90;
    for (int i = 0; i < 3; ++i) guard.Feed({w}, 3);
    ASSERT_EQ(guard.ActiveAlarms().size(), 1u);
    const std::vector<tAlarm> changes = guard.Feed({}, 3);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].level, tAlarmLevel::None);
    EXPECT_TRUE(guard.ActiveAlarms().empty());
    EXPECT_TRUE(guard.Feed({}, 3).empty());
}

TEST(GuardTest, AlarmLines) {
    tAlarm a{"T1", "CPU", "°C", tAlarmLevel::Critical, 88.04, 85};
    EXPECT_EQ(AlarmLine(a), "Alarm T1 CPU: critical 88 °C (limit 85 °C)");
    a.level = tAlarmLevel::Lost;
    EXPECT_EQ(AlarmLine(a), "Alarm T1 CPU: lost (no reading)");
    tAlarm fan{"F2", "F2", "rpm", tAlarmLevel::Warning, 0, 600};
    EXPECT_EQ(AlarmLine(fan), "Alarm F2: warning 0 rpm (limit 600 rpm)");
    tAlarm bat{"Bat", "Battery", "%", tAlarmLevel::None, 13.5, 10};
    EXPECT_EQ(AlarmLine(bat), "Alarm Bat Battery: cleared 13.5 % (limit 10 %)");
}

}  // namespace
}  // namespace cx

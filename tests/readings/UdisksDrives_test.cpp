/*
 * Exercises the udisks2 drive readings at three levels. UdisksDriveChipId derives a chip id from
 * model, serial, world wide name or object path. UdisksDriveChips turns each drive's SMART state
 * into a chip with one temperature sensor, or no chip. tUdisksDrivesSource is run pass by pass
 * against a private system bus, where the peer started by tMockUdisks answers as udisksd. tPasses
 * pins the harness clock to kNow and clears the chips before each pass; PassUntil repeats passes
 * because bus changes arrive asynchronously. Every bus test skips when dbus-daemon cannot start,
 * and it sets DBUS_SYSTEM_BUS_ADDRESS before building tPasses, so the source connects to the
 * private bus.
 */
#include "readings/UdisksDrives.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SystemReaderHarness.h"
#include "UdisksMock.h"
#include "platform/EnvGuard.h"
#include "support/PeerKeeper.h"
#include "support/PrivateBus.h"

namespace cx {
namespace {

// A moment of the fake clock, in seconds since the epoch.
constexpr uint64_t kNow = 1800000000;

// Each search starts one past the last match, so overlapping occurrences are counted too.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(UdisksDrives, ChipIdsAreTheNamesOfDevDiskById) {
    struct tCase {
        const char* why;
        tUdisksDrive drive;
        const char* id;
    };
    // Builds a drive with a fixed object path, whose last element is the id of last resort.
    const auto drive = [](std::string model, std::string serial, std::string wwn) {
        tUdisksDrive d;
        d.objectPath = "/org/freedesktop/UDisks2/drives/Some_Drive_X1";
        d.model = std::move(model);
        d.serial = std::move(serial);
        d.wwn = std::move(wwn);
        return d;
    };
    // From the cases: the id is "ata-", then the model, "_" and the serial. Trimmed ends, runs of
    // blanks and characters such as / * $ each become one underscore. The serial wins over the
    // world wide name. Without a serial, "wwn-" is used, adding a missing 0x. With nothing at all,
    // "udisks-" and the object path's last element are used.
    const std::vector<tCase> cases = {
        {"model and serial", drive("WDC WD40EFRX-68N32N0", "WD-WCC7K1234567", "0x50014ee2b1c2d3e4"),
         "ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567"},
        {"blanks at the ends and in runs",
         drive("  Samsung SSD   860 EVO 500GB ", " S3Z1NB0K ", ""),
         "ata-Samsung_SSD_860_EVO_500GB_S3Z1NB0K"},
        {"characters udev does not keep", drive("Disk/with*odd", "A$1", ""),
         "ata-Disk_with_odd_A_1"},
        {"no serial: the world wide name", drive("Disk", "", "0x5000c500a1b2c3d4"),
         "wwn-0x5000c500a1b2c3d4"},
        {"a world wide name without 0x", drive("", "", "5000c500a1b2c3d4"),
         "wwn-0x5000c500a1b2c3d4"},
        {"nothing at all: udisksd's object name", drive("", "", ""), "udisks-Some_Drive_X1"},
    };
    for (const tCase& c : cases) EXPECT_EQ(UdisksDriveChipId(c.drive), c.id) << c.why;
}

// Returns a drive whose SMART is supported and enabled and was updated 60 s before kNow. It sits
// on the given block device, and its object path ends in the model as given, blanks included.
tUdisksDrive FreshDrive(std::string model, std::string serial, std::string block) {
    tUdisksDrive d;
    d.objectPath = "/org/freedesktop/UDisks2/drives/" + model;
    d.model = std::move(model);
    d.serial = std::move(serial);
    d.smartSupported = d.smartEnabled = true;
    d.smartUpdated = kNow - 60;
    // Kelvin, as the drive reports it: 311.15 K gives a sensor value of 38.0.
    d.smartTemperature = 273.15 + 38;
    d.blockDevices = {std::move(block)};
    return d;
}

// What one drive's state gives: its chip, with a present or lost sensor, or
// none (no SMART; hwmon's drivetemp shows it in the fixture tree).
TEST(UdisksDrives, ChipsFollowTheDrivesSmartState) {
    struct tCase {
        const char* why;
        std::function<void(tUdisksDrive&)> change;
        bool chip, present, failing;
    };
    // Each case changes one field of a fresh drive. The two "asleep" cases place the age limit
    // exactly: an age one second over kUdisksSmartMaxAgeSeconds is lost, one second under is
    // present.
    const std::vector<tCase> cases = {
        {"fresh value", [](tUdisksDrive&) {}, true, true, false},
        {"never updated", [](tUdisksDrive& d) { d.smartUpdated = 0; }, true, false, false},
        {"0 K: unknown", [](tUdisksDrive& d) { d.smartTemperature = 0; }, true, false, false},
        {"asleep longer than the refreshes",
         [](tUdisksDrive& d) { d.smartUpdated = kNow - kUdisksSmartMaxAgeSeconds - 1; }, true,
         false, false},
        {"asleep within the refreshes",
         [](tUdisksDrive& d) { d.smartUpdated = kNow - kUdisksSmartMaxAgeSeconds + 1; }, true, true,
         false},
        {"firmware garbage", [](tUdisksDrive& d) { d.smartTemperature = 273.15 + 600; }, true,
         false, false},
        {"failing", [](tUdisksDrive& d) { d.smartFailing = true; }, true, true, true},
        {"failing and never updated",
         [](tUdisksDrive& d) {
             d.smartFailing = true;
             d.smartUpdated = 0;
         },
         true, false, true},
        {"no SMART", [](tUdisksDrive& d) { d.smartSupported = false; }, false, false, false},
        {"SMART off", [](tUdisksDrive& d) { d.smartEnabled = false; }, false, false, false},
        {"drivetemp shows it", [](tUdisksDrive& d) { d.blockDevices = {"sda"}; }, false, false,
         false},
    };
    // In this sysfs fixture, sda has a drivetemp sensor and sdb does not, which is why only the
    // sdb drive gets a chip.
    const std::string root = test::SysFixture("udisks-drives");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.why);
        tUdisksDrive drive = FreshDrive("WDC WD40EFRX-68N", "WD-1", "sdb");
        c.change(drive);
        // Takes the drives, the sysfs root to check drivetemp against, and the current time in
        // seconds.
        const auto chips = UdisksDriveChips({drive}, root, kNow);
        ASSERT_EQ(chips.size(), c.chip ? 1u : 0u);
        if (!c.chip) continue;
        const tExtraChip& chip = chips[0];
        EXPECT_EQ(chip.source, "udisks2");
        EXPECT_EQ(chip.name, "drive");
        // The model's single blank becomes an underscore, and the serial follows after another
        // underscore.
        EXPECT_EQ(chip.id, "ata-WDC_WD40EFRX-68N_WD-1");
        ASSERT_EQ(chip.sensors.size(), 1u);
        const tExtraSensor& sensor = chip.sensors[0];
        EXPECT_EQ(sensor.kind, tExtraKind::Temperature);
        EXPECT_EQ(sensor.sensor, "temp1");
        EXPECT_EQ(sensor.label, "WDC WD40EFRX-68N");
        EXPECT_EQ(sensor.present, c.present);
        // A lost sensor never carries a number that could be taken for one.
        EXPECT_DOUBLE_EQ(sensor.value, c.present ? 38.0 : 0.0);
        EXPECT_EQ(sensor.failing, c.failing);
    }
    // Two drives udev would name alike still are two chips.
    const auto twins = UdisksDriveChips(
        {FreshDrive("Clone", "0000", "sdc"), FreshDrive("Clone", "0000", "sdd")}, root, kNow);
    // Same model and serial would give the same udev name, yet the two chips must have different
    // ids.
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_NE(twins[0].id, twins[1].id);
}

// A pass of the source and what it gave.
struct tPasses {
    // Built on the same fixture, so the source sees drivetemp's sda as the unit tests do.
    test::tSystemReaderHarness harness{test::SysFixture("udisks-drives")};
    tUdisksDrivesSource source;

    // The harness clock counts local days. Adding kNow / 86400 to the epoch's day puts the harness
    // time at kNow, so a drive updated at kNow - 30 is 30 s old.
    tPasses() { harness.clock.local = kUnixEpochDays + static_cast<double>(kNow) / 86400.0; }
    const std::vector<tExtraChip>& Pass() {
        harness.rs.extraChips.clear();
        source.Read(harness.context);
        return harness.rs.extraChips;
    }
    // Runs passes until `done` holds for what one gave; false after a
    // deadline that only guards against a hang.
    bool PassUntil(const std::function<bool(const std::vector<tExtraChip>&)>& done) {
        // Sixty seconds only guards against a hang; the conditions normally hold within a few
        // passes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (done(Pass())) return true;
            // The pause lets bus messages arrive between passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// Only a chip with exactly one sensor counts, which is the shape UdisksDriveChips gives.
const tExtraSensor* DriveSensor(const std::vector<tExtraChip>& chips, const std::string& id) {
    for (const tExtraChip& chip : chips)
        if (chip.id == id && chip.sensors.size() == 1) return &chip.sensors[0];
    return nullptr;
}

constexpr const char* kDriveId = "ata-WDC_WD40EFRX-68N_WD-WCC7K1";

TEST(UdisksDrivesSource, ADriveAppearsSleepsFailsAndGoesAway) {
    test::tPrivateBus daemon;
    if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon could not start";
    test::tEnvGuard address("DBUS_SYSTEM_BUS_ADDRESS", daemon.address);
    tPasses passes;
    test::tMockUdisks mock(daemon, (passes.harness.logDir / "mock.log").string());
    ASSERT_TRUE(mock.Ready()) << passes.harness.logDir.Read("mock.log");
    // The drive that drivetemp shows is there from the start: the object
    // list udisksd gives at once.
    ASSERT_TRUE(mock.AddDrive("ST4000", "ST4000DM004-2CV1", "ZFN1", "sda", kNow - 30, 308.15));
    // The peer now takes the name the source follows, which brings its drives to the next passes.
    ASSERT_TRUE(mock.Order("Claim"));

    // drivetemp shows sda: no chip of ours.
    EXPECT_TRUE(passes.Pass().empty());
    // Appears.
    ASSERT_TRUE(mock.AddDrive("WD40", "WDC WD40EFRX-68N", "WD-WCC7K1", "sdb", kNow - 30, 311.15));
    // Waits for sdb's chip; 311.15 K becomes 38.0.
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return DriveSensor(chips, kDriveId); }));
    {
        const auto& chips = passes.Pass();
        // The sda drive is present on the bus yet still gives no chip.
        ASSERT_EQ(chips.size(), 1u) << "the drive drivetemp shows is not a chip of ours";
        const tExtraSensor& sensor = *DriveSensor(chips, kDriveId);
        EXPECT_TRUE(sensor.present);
        EXPECT_DOUBLE_EQ(sensor.value, 38.0);
        EXPECT_FALSE(sensor.failing);
        EXPECT_EQ(sensor.label, "WDC WD40EFRX-68N");
    }
    // Sleeps: udisksd's refreshes leave it alone, its value and time stay
    // as they were while the clock goes on.
    passes.harness.clock.Advance(static_cast<double>(kUdisksSmartMaxAgeSeconds));
    ASSERT_NE(DriveSensor(passes.Pass(), kDriveId), nullptr);
    EXPECT_FALSE(DriveSensor(passes.Pass(), kDriveId)->present);
    // Wakes: a refresh brings a new value.
    const uint64_t later = kNow + kUdisksSmartMaxAgeSeconds;
    ASSERT_TRUE(mock.SetSmart("WD40", later, 313.15));
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) {
        const tExtraSensor* s = DriveSensor(chips, kDriveId);
        return s && s->present && s->value == 40.0;
    }));
    // Fails.
    ASSERT_TRUE(mock.SetFailing("WD40", true));
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) {
        const tExtraSensor* s = DriveSensor(chips, kDriveId);
        return s && s->failing;
    }));
    // A failing drive still reports its temperature.
    EXPECT_TRUE(DriveSensor(passes.Pass(), kDriveId)->present);
    // Goes away.
    ASSERT_TRUE(mock.Remove("WD40"));
    // Removing the drive's object removes its chip.
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return chips.empty(); }));
}

// No udisksd on the bus: no chips, said once; udisksd comes with its drives
// (its name's new owner is followed, not polled) and leaves again.
TEST(UdisksDrivesSource, UdisksdComesAndGoes) {
    test::tPrivateBus daemon;
    if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon could not start";
    test::tEnvGuard address("DBUS_SYSTEM_BUS_ADDRESS", daemon.address);
    tPasses passes;
    test::tMockUdisks mock(daemon, (passes.harness.logDir / "mock.log").string());
    ASSERT_TRUE(mock.Ready()) << passes.harness.logDir.Read("mock.log");
    // Nothing owns udisksd's name yet: passes give no chips, and the absence is said.
    ASSERT_TRUE(passes.PassUntil([&](const auto& chips) {
        return chips.empty() && Count(passes.harness.EventText(), "is not on the system bus") > 0;
    }));
    // Five more passes add no message: only one udisks2 line is said in all.
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(passes.Pass().empty());
    EXPECT_EQ(Count(passes.harness.EventText(), "udisks2:"), 1u) << passes.harness.EventText();

    ASSERT_TRUE(mock.AddDrive("WD40", "WDC WD40EFRX-68N", "WD-WCC7K1", "sdb", kNow - 30, 311.15));
    // Claiming the name after the drive was added brings that drive without any further order.
    ASSERT_TRUE(mock.Order("Claim"));
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return DriveSensor(chips, kDriveId); }));
    EXPECT_EQ(Count(passes.harness.EventText(), "udisks2: udisksd answers"), 1u);

    // Releasing the name takes the drives away, and the leaving is said once.
    ASSERT_TRUE(mock.Order("Release"));
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return chips.empty(); }));
    EXPECT_EQ(Count(passes.harness.EventText(), "left the system bus"), 1u);
}

// A udisksd that does not answer holds no pass: the passes go on without
// its drives, which come once it answers.
TEST(UdisksDrivesSource, AHangingUdisksdHoldsNoPass) {
    test::tPrivateBus daemon;
    if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon could not start";
    test::tEnvGuard address("DBUS_SYSTEM_BUS_ADDRESS", daemon.address);
    tPasses passes;
    test::tMockUdisks mock(daemon, (passes.harness.logDir / "mock.log").string());
    ASSERT_TRUE(mock.Ready()) << passes.harness.logDir.Read("mock.log");
    ASSERT_TRUE(mock.AddDrive("WD40", "WDC WD40EFRX-68N", "WD-WCC7K1", "sdb", kNow - 30, 311.15));
    ASSERT_TRUE(mock.Order("Claim"));
    // SIGSTOP freezes the peer with the name owned. Each pass must still return, with no chips,
    // instead of waiting for an answer.
    ASSERT_EQ(::kill(mock.pid, SIGSTOP), 0);
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(passes.Pass().empty());
    // Once the peer runs again, its drive appears.
    ASSERT_EQ(::kill(mock.pid, SIGCONT), 0);
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return DriveSensor(chips, kDriveId); }));
}

// A property of another type than udisksd's is not read: the drive's
// temperature is lost rather than taken from the wrong bytes.
TEST(UdisksDrivesSource, APropertyOfAnotherTypeIsNotRead) {
    test::tPrivateBus daemon;
    if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon could not start";
    test::tEnvGuard address("DBUS_SYSTEM_BUS_ADDRESS", daemon.address);
    tPasses passes;
    test::tMockUdisks mock(daemon, (passes.harness.logDir / "mock.log").string());
    ASSERT_TRUE(mock.Ready()) << passes.harness.logDir.Read("mock.log");
    // The drive is built by hand: SmartUpdated is sent as a 32-bit "u" and SmartTemperature as a
    // string. Model and Serial keep their types, so the chip still appears under the usual id, but
    // its sensor must be lost.
    ASSERT_TRUE(mock.Order("AddDrive", [](sd_bus_message* m) {
        return ::sd_bus_message_append(
            m, "sa{sv}a{sv}s", "WD40", 2, "Model", "s", "WDC WD40EFRX-68N", "Serial", "s",
            "WD-WCC7K1", 4, "SmartSupported", "b", 1, "SmartEnabled", "b", 1, "SmartUpdated", "u",
            static_cast<uint32_t>(kNow - 30), "SmartTemperature", "s", "311.15", "sdb");
    }));
    ASSERT_TRUE(mock.Order("Claim"));
    ASSERT_TRUE(passes.PassUntil([](const auto& chips) { return DriveSensor(chips, kDriveId); }));
    EXPECT_FALSE(DriveSensor(passes.Pass(), kDriveId)->present);
}

// No system bus at all: no chips, said once, however many passes.
TEST(UdisksDrivesSource, NoSystemBus) {
    // The socket path lies in an empty temporary folder, so no bus can be reached there.
    test::tTempDir nowhere;
    test::tEnvGuard address("DBUS_SYSTEM_BUS_ADDRESS",
                            "unix:path=" + (nowhere / "no-bus").string());
    tPasses passes;
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(passes.Pass().empty());
    const std::string events = passes.harness.EventText();
    // However many passes run, the missing bus gives exactly one udisks2 line.
    EXPECT_EQ(Count(events, "udisks2:"), 1u) << events;
    EXPECT_EQ(Count(events, "udisks2: no drives: no system bus"), 1u) << events;
}

}  // namespace
}  // namespace cx

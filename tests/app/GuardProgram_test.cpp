// The guard of the real headless `calorix` on a copied /sys tree, with
// readings every second and the recording power backend: a fault of a sensor
// or of a chip's firmware powers nothing off, and a machine that does get hot
// is powered off where that is due, within `Readings` readings, the
// emergency delay and two seconds.
//
// The monitor's passes are counted by the reads of a sensor file that stays
// (inotify's access events on its chip's folder), so the test waits for
// passes, never for a time.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HangingNotifications.h"
#include "ProgramFixture.h"
#include "readings/BlockTestHarness.h"
#include "readings/ValueBlock.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The settings every run shares: readings every second, alarms after two of
// them, the emergency power-off on with a five-second countdown.
constexpr int kReadings = 2;
constexpr int kEmergencyDelay = 5;
// A power action that is due comes within the readings that raise the
// alarm, the countdown and two seconds.
constexpr auto kDueWithin = std::chrono::seconds(kReadings + kEmergencyDelay + 2);
// Passes after a fault in which a wrongful power action would have come.
constexpr int kPassesForAWrongfulAction = kReadings + kEmergencyDelay + 2;

// The coretemp chip's folder in the copied tree; its Package sensor is read
// every pass and never touched by a fault.
constexpr const char* kCoretemp = "sys/devices/platform/coretemp.0/hwmon/hwmon3";
constexpr const char* kNct6775 = "sys/devices/platform/nct6775.656/hwmon/hwmon0";
// An NVMe drive added to the copy; its device path sorts first, so its
// Composite sensor is T1 and the CPU's Package T2.
constexpr const char* kNvme = "sys/devices/pci0000:00/0000:00:01.1/0000:01:00.0/nvme/nvme0/hwmon2";

// Counts the reads of one file, by the access events of its folder, so that
// a file replaced by a rename is still counted.
class tReadCounter {
public:
    tReadCounter() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~tReadCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    tReadCounter(const tReadCounter&) = delete;
    tReadCounter& operator=(const tReadCounter&) = delete;

    // Starts counting the reads of `name` in `folder`.
    bool Watch(const fs::path& folder, std::string name) {
        m_name = std::move(name);
        return m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_ACCESS) >= 0;
    }

    // Waits until the file has been read `more` times after the reads seen
    // so far; false when `stillRunning` says the reader is gone, or after a
    // deadline that only guards against a hang.
    bool WaitReads(int more, const std::function<bool()>& stillRunning) {
        const int goal = m_reads + more;
        const auto end = Clock::now() + std::chrono::seconds(60 + 4 * more);
        while (m_reads < goal) {
            Drain();
            if (m_reads >= goal) break;
            if (!stillRunning() || Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    void Drain() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) ++m_reads;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_fd = -1;
    std::string m_name;
    int m_reads = 0;
};

class GuardProgram : public CalorixProgram {
protected:
    void SetUp() override {
        CalorixProgram::SetUp();
        fs::copy(fs::path(CALORIX_FIXTURES) / "sysfs/hwmon", tree.Path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        AddNvme();
        ASSERT_TRUE(passes.Watch(tree.Path() / kCoretemp, "temp1_input"));
    }

    // Starts the headless monitor on the tree with the shared settings and
    // `sections` (whole sections of CXClient.ini, "[Temperatures]\ncritT1=90\n"),
    // desktop notifications on when `notify`.
    void StartMonitor(const std::string& sections, const std::vector<std::string>& extra = {},
                      bool notify = false) {
        places.program.Write(
            "CXClient.ini",
            "[Misc]\nReadTemp=1000\nCheckForUpdate=0\nUpdateURL=http://127.0.0.1:9/\n"
            "[Alarms]\nReadings=" +
                std::to_string(kReadings) + "\nNotify=" + (notify ? "1" : "0") + "\n" +
                "[PowerOff]\nEmergencyActive=1\nEmergencyDelay=" + std::to_string(kEmergencyDelay) +
                "\n" + sections);
        std::vector<std::string> environment = {"CALORIX_SYSTEM_ROOT=" + tree.Path().string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        monitor = Start({"--headless"}, "monitor.txt", environment);
        ASSERT_TRUE(WaitUntilRunning(monitor)) << Output("monitor.txt");
        ASSERT_TRUE(Passes(1));
    }

    // Waits until the emergency countdown has started.
    void WaitUntilCounting() {
        const auto counting = [this] {
            return Output("monitor.txt").find("Emergency power-off") != std::string::npos;
        };
        for (int pass = 0; pass < 60 && !counting(); ++pass) ASSERT_TRUE(Passes(1));
        ASSERT_TRUE(counting()) << Output("monitor.txt");
    }

    // Waits for `count` more passes of the monitor.
    bool Passes(int count) {
        return passes.WaitReads(count, [this] { return ::kill(monitor, 0) == 0; });
    }

    // Writes a sensor file of the tree whole, by a rename, so that a pass
    // never reads it half written.
    void Write(const std::string& file, const std::string& text) {
        const fs::path path = tree.Path() / file;
        const fs::path next = path.string() + ".next";
        std::ofstream(next) << text << "\n";
        fs::rename(next, path);
    }
    void SetCelsius(const std::string& chip, const std::string& sensor, int celsius) {
        Write(chip + "/" + sensor + "_input", std::to_string(celsius * 1000));
    }

    std::vector<std::string> PowerActions() const {
        std::vector<std::string> actions;
        std::ifstream in(places.runtime / "power.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("PowerOff") || line.starts_with("Suspend"))
                actions.push_back(line);
        }
        return actions;
    }

    // After a fault: as many passes as a wrongful power action would take
    // see none.
    void ExpectNoActionAfterTheFault() {
        ASSERT_TRUE(Passes(kPassesForAWrongfulAction)) << Output("monitor.txt");
        EXPECT_EQ(PowerActions(), std::vector<std::string>{}) << Output("monitor.txt");
    }

    // Makes the CPU (T2, critT2=90 in the run's settings) hot and expects
    // the power action in due time.
    void ExpectActionWhenTheCpuGetsHot() {
        const auto hot = Clock::now();
        SetCelsius(kCoretemp, "temp1", 96);
        ExpectActionSince(hot);
    }

    // The power action comes, once, within kDueWithin of `since`.
    void ExpectActionSince(Clock::time_point since) {
        const auto end = since + std::chrono::seconds(120);
        while (PowerActions().empty() && Clock::now() < end && ::kill(monitor, 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto took = Clock::now() - since;
        ASSERT_EQ(PowerActions(), std::vector<std::string>{"PowerOff force=1"})
            << Output("monitor.txt");
        EXPECT_LE(took, kDueWithin) << "the power action came after "
                                    << std::chrono::duration<double>(took).count() << " s";
    }

    // Eight more temperatures on nct6775 beside the drive, the CPU and
    // acpitz: its temp9, "SYSTIN", finds no slot. Its chip gives it a
    // maximum of 80 °C and a critical limit of 95 °C.
    void AddSensorsBeyondTheSlots() {
        const std::string chip = std::string(kNct6775) + "/temp";
        for (int n = 2; n <= 9; ++n) Write(chip + std::to_string(n) + "_input", "40000");
        Write(chip + "9_label", "SYSTIN");
        Write(chip + "9_max", "80000");
        Write(chip + "9_crit", "95000");
    }

    test::tTempDir tree;
    tReadCounter passes;
    pid_t monitor = -1;

private:
    void AddNvme() {
        const fs::path chip = tree.Path() / kNvme;
        fs::create_directories(chip);
        tree.Write(std::string(kNvme) + "/name", "nvme\n");
        tree.Write(std::string(kNvme) + "/temp1_label", "Composite\n");
        tree.Write(std::string(kNvme) + "/temp1_input", "38000\n");
        fs::create_directory_symlink(fs::relative(chip, tree.Path() / "sys/class/hwmon"),
                                     tree.Path() / "sys/class/hwmon/hwmon2");
    }
};

TEST_F(GuardProgram, AChipsNonsenseCriticalLimitPowersNothingOff) {
    // The drive at 38 °C says its critical limit is 20 °C; no limit of the
    // user's for it.
    Write(std::string(kNvme) + "/temp1_crit", "20000");
    StartMonitor("[Temperatures]\ncritT2=90\n");
    ExpectNoActionAfterTheFault();
    EXPECT_NE(Output("monitor.txt").find("Chip limit ignored: nvme temp1_crit"), std::string::npos)
        << Output("monitor.txt");
    ExpectActionWhenTheCpuGetsHot();
}

TEST_F(GuardProgram, AVanishedChipLeavesItsSlotLostAndNothingSlidesIntoIt) {
    // critT1=70 is meant for the drive; the CPU at 75 °C must not slide into
    // T1 when the drive's chip goes.
    SetCelsius(kCoretemp, "temp1", 75);
    StartMonitor("[Temperatures]\ncritT1=70\ncritT2=90\n");
    fs::remove(tree.Path() / "sys/class/hwmon/hwmon2");
    fs::remove_all(tree.Path() / kNvme);
    ExpectNoActionAfterTheFault();
    ExpectActionWhenTheCpuGetsHot();
}

TEST_F(GuardProgram, AChipThatVanishesDuringACountdownStillPowersOff) {
    StartMonitor("[Temperatures]\ncritT1=70\n");
    const auto hot = Clock::now();
    SetCelsius(kNvme, "temp1", 80);
    // Once the countdown runs, the drive's chip goes.
    WaitUntilCounting();
    fs::remove(tree.Path() / "sys/class/hwmon/hwmon2");
    fs::remove_all(tree.Path() / kNvme);
    ExpectActionSince(hot);
}

TEST_F(GuardProgram, AnUnreadableFanIsLostAndAStoppedOnePowersOff) {
    // The fan turns at 1200 rpm, then its input goes: lost, not stalled.
    StartMonitor("[Fans]\nminF1=600\ncritF1=1\n");
    ASSERT_TRUE(Passes(kReadings));
    fs::remove(tree.Path() / kNct6775 / "fan1_input");
    ExpectNoActionAfterTheFault();
    // It comes back stopped: that is a stall.
    const auto stopped = Clock::now();
    Write(std::string(kNct6775) + "/fan1_input", "0");
    ExpectActionSince(stopped);
}

TEST_F(GuardProgram, ASensorOutsideTheSlotsPastItsChipsCriticalLimitAloneActsNot) {
    AddSensorsBeyondTheSlots();
    StartMonitor("");
    SetCelsius(kNct6775, "temp9", 96);
    ExpectNoActionAfterTheFault();
    EXPECT_NE(Output("monitor.txt")
                  .find("Alarm platform_nct6775.656/temp9 nct6775 SYSTIN: critical 96 °C (limit "
                        "95 °C)"),
              std::string::npos)
        << Output("monitor.txt");
}

TEST_F(GuardProgram, ASensorOutsideTheSlotsPastItsChipsCriticalLimitActsWithChipCritical) {
    AddSensorsBeyondTheSlots();
    // The key goes on in the [PowerOff] section the run's settings end with.
    StartMonitor("ChipCritical=1\n");
    const auto hot = Clock::now();
    SetCelsius(kNct6775, "temp9", 96);
    ExpectActionSince(hot);
}

TEST_F(GuardProgram, AWriterThatEndedPowersNothingOff) {
    StartMonitor("[Temperatures]\ncritT1=90\ncritT2=90\n");
    // A program of this user writes one 100 °C reading for T1 into the
    // monitor's value block and ends; its value stays in the block.
    const std::string prefix = "CALORIX_SHM_PREFIX=";
    for (const std::string& entry : environment) {
        if (entry.starts_with(prefix))
            ::setenv(kSharedBlockPrefixVariable, entry.substr(prefix.size()).c_str(), 1);
    }
    {
        test::tWriterProcess writer(kValueBlock.name, test::tWriterProcess::tHold::Mapped,
                                    test::tWriterProcess::tAfter::Exit,
                                    test::tWriterProcess::tWrite{kValueBlockTempOffset, 100.0});
        ::unsetenv(kSharedBlockPrefixVariable);
        ASSERT_TRUE(writer.Ready());
    }
    ExpectNoActionAfterTheFault();
    EXPECT_NE(Output("monitor.txt").find("Alarm T1 Composite: lost"), std::string::npos)
        << Output("monitor.txt");
    ExpectActionWhenTheCpuGetsHot();
}

TEST_F(GuardProgram, ABlockedSensorReadHoldsNoCountdown) {
    // During the CPU's countdown the drive's input becomes a FIFO, on which a
    // plain open waits for a writer for good: the drive is lost, and the
    // countdown goes on to the power action.
    StartMonitor("[Temperatures]\ncritT1=70\ncritT2=90\n");
    const auto hot = Clock::now();
    SetCelsius(kCoretemp, "temp1", 96);
    WaitUntilCounting();
    const fs::path input = tree.Path() / kNvme / "temp1_input";
    fs::remove(input);
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    ExpectActionSince(hot);
    EXPECT_NE(Output("monitor.txt").find("Alarm T1 Composite: lost"), std::string::npos)
        << Output("monitor.txt");
}

// Notify=1 with a session bus whose notification service never answers.
class GuardProgramNotifications : public GuardProgram,
                                  public ::testing::WithParamInterface<test::tHangingKind> {};

TEST_P(GuardProgramNotifications, AHangingNotificationServiceHoldsNoCountdown) {
    test::tHangingNotificationBus bus(GetParam());
    ASSERT_FALSE(bus.address.empty()) << "the session bus could not be set up";
    StartMonitor("[Temperatures]\ncritT2=90\n", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address}, true);
    ExpectActionWhenTheCpuGetsHot();
}

INSTANTIATE_TEST_SUITE_P(Hanging, GuardProgramNotifications,
                         ::testing::Values(test::tHangingKind::Deaf,
                                           test::tHangingKind::NeverStarts,
                                           test::tHangingKind::MuteBus),
                         [](const auto& info) {
                             return std::string(info.param == test::tHangingKind::Deaf ? "Deaf"
                                                : info.param == test::tHangingKind::NeverStarts
                                                    ? "NeverStarts"
                                                    : "MuteBus");
                         });

}  // namespace
}  // namespace cx

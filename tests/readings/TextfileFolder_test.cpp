// The textfile folder: which files are read when, what a torn or broken file
// does, the series merged over the files, and the chip the slots bind to.
#include "readings/TextfileFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "readings/SystemReaderHarness.h"
#include "settings/SettingsFiles.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Counts the opens of each file in a folder, as the kernel reports them.
class tOpenCounter {
public:
    // The descriptor is non-blocking, so Take's read loop stops once the queue is empty instead of
    // waiting. If the watch cannot be set up, the whole test program aborts, because no count
    // could be trusted without it.
    explicit tOpenCounter(const fs::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0) std::abort();
    }
    ~tOpenCounter() { close(m_fd); }
    // The opens since the last call, by file name. The events of a call that
    // returned are queued already, so nothing needs waiting for.
    std::map<std::string, int> Take() {
        std::map<std::string, int> opens;
        // The buffer is aligned for inotify_event, so the casts below land on properly aligned
        // records. The outer loop keeps reading until the queue is drained, so 4096 bytes is never
        // a limit on how many events are counted.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            // On the non-blocking descriptor, an empty queue makes read fail with -1, which ends
            // the draining just as a zero read would.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the watched folder itself carry no name (len is 0), so only opens
                // of files inside the folder are counted.
                if (event->len > 0) ++opens[event->name];
                // Each record is the fixed header followed by len bytes of padded name. With len
                // 16 the next record starts sizeof(inotify_event) + 16 bytes further on.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    // Owned inotify descriptor, closed by the destructor.
    int m_fd;
};

class TextfileFolderTest : public ::testing::Test {
protected:
    // The source reads the folder named in the harness settings. Pointing that setting here makes
    // every pass see only what the test wrote.
    TextfileFolderTest() { h.settings.textfileFolder = folder.Dir(); }

    // Writes a file the way the convention asks: a temporary, then a rename.
    void Put(const std::string& name, const std::string& text) {
        // The temporary sits beside the target in the same folder, so the rename replaces the file
        // in one step and a pass never meets half of it.
        folder.Write(name + ".tmp", text);
        fs::rename(folder / (name + ".tmp"), folder / name);
        counter.Take();  // the writer's own opens
    }
    // Sets a file's modification time, so a change is seen however fast
    // the test writes.
    void Stamp(const std::string& name, time_t seconds) {
        // Access and modification time are both set to a fixed whole second. That differs from the
        // stamp the write just gave, so a rewrite within the same second still counts as a change.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
    }
    void Pass() {
        // Chips are appended by each pass, so clearing them first leaves Sensors and the checks
        // with this pass's chips only.
        h.rs.extraChips.clear();
        source.Read(h.context);
    }
    // The chip's sensors by name: present and value.
    std::map<std::string, std::pair<bool, double>> Sensors() const {
        // Indexing the result with [] gives {false, 0.0} for a name no chip lists, the same as a
        // lost sensor. The tests use at() where the sensor must be listed.
        std::map<std::string, std::pair<bool, double>> out;
        for (const tExtraChip& chip : h.rs.extraChips) {
            EXPECT_EQ(chip.id, "textfile");
            EXPECT_EQ(chip.name, "textfile");
            EXPECT_EQ(chip.source, "textfile");
            for (const tExtraSensor& s : chip.sensors) {
                EXPECT_EQ(s.label, s.sensor);
                out[s.sensor] = {s.present, s.value};
            }
        }
        return out;
    }
    // Searches the per-file state the last pass left. It returns null both when there is no
    // textfile state at all and when the name is not listed.
    const tTextfileFile* File(const std::string& name) const {
        if (!h.rs.textfile) return nullptr;
        for (const tTextfileFile& f : h.rs.textfile->files) {
            if (f.name == name) return &f;
        }
        return nullptr;
    }

    test::tTempDir folder;
    // Declared after folder, so the directory exists before the watch on it is added.
    tOpenCounter counter{folder.Path()};
    test::tSystemReaderHarness h;
    std::vector<std::string> said;
    // Every message the source says is collected here, which lets the tests check that a problem
    // is said exactly once.
    tTextfileFolderSource source{[this](const std::string& text) { said.push_back(text); }};
};

// The sensor name on the chip is the series written out with its labels.
const char* const kCpu1 = "ipmi_temperature_celsius{sensor=\"CPU1\"}";

TEST_F(TextfileFolderTest, AFileIsReadOnlyWhenItChanges) {
    Put("ipmi.prom",
        "# TYPE ipmi_temperature_celsius gauge\n"
        "ipmi_temperature_celsius{sensor=\"CPU1\"} 41\n");
    // notes.txt is written directly and its opens are drained, so the next Take shows whether the
    // pass opened it. Only ipmi.prom is opened, so the file without the .prom ending is never
    // read.
    folder.Write("notes.txt", "not a prom file\n");
    counter.Take();
    Pass();
    EXPECT_EQ(counter.Take(), (std::map<std::string, int>{{"ipmi.prom", 1}}));
    EXPECT_EQ(Sensors()[kCpu1], std::make_pair(true, 41.0));
    // Three more passes with no change must open nothing and keep the value from the first read.
    for (int n = 0; n < 3; ++n) Pass();
    EXPECT_TRUE(counter.Take().empty());  // unchanged: never opened again
    EXPECT_EQ(Sensors()[kCpu1], std::make_pair(true, 41.0));

    Put("ipmi.prom", "ipmi_temperature_celsius{sensor=\"CPU1\"} 52.5\n");
    Pass();
    EXPECT_EQ(counter.Take(), (std::map<std::string, int>{{"ipmi.prom", 1}}));
    EXPECT_EQ(Sensors()[kCpu1], std::make_pair(true, 52.5));
    // Written in place: the new time stamp is what tells.
    folder.Write("ipmi.prom", "ipmi_temperature_celsius{sensor=\"CPU1\"} 60.0\n");
    Stamp("ipmi.prom", 1700000000);
    // Drains the opens of the in-place write, so only the pass's own open of the file is counted
    // below.
    counter.Take();
    Pass();
    EXPECT_EQ(counter.Take(), (std::map<std::string, int>{{"ipmi.prom", 1}}));
    EXPECT_EQ(Sensors()[kCpu1], std::make_pair(true, 60.0));
    ASSERT_NE(File("ipmi.prom"), nullptr);
    // The recorded mtime is the stamped second, as a double.
    EXPECT_EQ(File("ipmi.prom")->mtime, 1700000000.0);
    EXPECT_TRUE(said.empty());
}

TEST_F(TextfileFolderTest, ATornOrBrokenFileKeepsNoSeriesAndIsSaidOnce) {
    Put("ups.prom", "ups_battery_volts 13.6\nups_fan_rpm 1200\n");
    Pass();
    EXPECT_EQ(Sensors()["ups_battery_volts"], std::make_pair(true, 13.6));

    // Cut off in the middle of its second line, as a writer in place leaves it.
    folder.Write("ups.prom", "ups_battery_volts 13.5\nups_fan_rp");
    Stamp("ups.prom", 1700000100);
    // Two passes over the same broken content still give a single message: a failure is said once
    // per change of the file.
    Pass();
    Pass();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(folder.Dir() + "ups.prom line 2"), std::string::npos) << said[0];
    // Nothing of it is used, not even the whole first line: both are lost.
    EXPECT_EQ(Sensors()["ups_battery_volts"].first, false);
    EXPECT_EQ(Sensors()["ups_fan_rpm"].first, false);
    ASSERT_NE(File("ups.prom"), nullptr);
    EXPECT_TRUE(File("ups.prom")->failed);
    // ups.prom was the only file, so once it fails no family remains in the merge.
    EXPECT_TRUE(h.rs.textfile->families.empty());
    counter.Take();
    Pass();
    EXPECT_TRUE(counter.Take().empty());  // not tried again until it changes

    // New content with a new stamp is read again, and a good parse clears the failed flag.
    folder.Write("ups.prom", "ups_battery_volts 13.4\nups_fan_rpm 1150\n");
    Stamp("ups.prom", 1700000200);
    Pass();
    EXPECT_EQ(Sensors()["ups_fan_rpm"], std::make_pair(true, 1150.0));
    EXPECT_FALSE(File("ups.prom")->failed);

    // A client-side time stamp is refused as the convention refuses it.
    Put("ups.prom", "ups_battery_volts 13.4 1700000000000\n");
    Pass();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("time stamp"), std::string::npos) << said[1];
    EXPECT_FALSE(Sensors()["ups_battery_volts"].first);
}

TEST_F(TextfileFolderTest, AFileThatGoesTakesItsSeriesAndItsSensorsAreLost) {
    Put("a.prom", "disk_temp_celsius{dev=\"sda\"} 35\n");
    Put("b.prom", "other_temp_celsius 30\n");
    Pass();
    // One family comes from each file.
    EXPECT_EQ(h.rs.textfile->families.size(), 2u);
    fs::remove(folder / "a.prom");
    Pass();
    EXPECT_EQ(File("a.prom"), nullptr);
    ASSERT_EQ(h.rs.textfile->families.size(), 1u);
    // Once a.prom has gone, only b.prom's family remains.
    EXPECT_EQ(h.rs.textfile->families[0].name, "other_temp_celsius");
    // Listed as lost, never with its last value.
    const auto sensors = Sensors();
    // at() requires the sensor to still be listed: the chip keeps a slot for it, marked lost with
    // the value 0.
    EXPECT_EQ(sensors.at("disk_temp_celsius{dev=\"sda\"}"), std::make_pair(false, 0.0));
    EXPECT_EQ(sensors.at("other_temp_celsius"), std::make_pair(true, 30.0));
    EXPECT_TRUE(said.empty());
}

TEST_F(TextfileFolderTest, TheChipHoldsTemperaturesVoltagesAndFansOnly) {
    Put("mix.prom",
        "# TYPE board_celsius gauge\n"
        "board_celsius{zone=\"b\",chip=\"a\"} 40\n"
        "board_celsius{zone=\"nan\"} NaN\n"
        "# TYPE heat_celsius counter\n"
        "heat_celsius 9\n"
        "rail_volts{rail=\"12V\"} 12.1\n"
        "pump_rpm 2400\n"
        "load_ratio 0.5\n");
    Pass();
    // All the sensors come on one chip.
    ASSERT_EQ(h.rs.extraChips.size(), 1u);
    std::map<std::string, tExtraKind> kinds;
    for (const tExtraSensor& s : h.rs.extraChips[0].sensors) kinds[s.sensor] = s.kind;
    // The kind follows the name's ending: _celsius is a temperature, _volts a voltage, _rpm a fan.
    // heat_celsius is left out because it is declared a counter, and load_ratio because its unit
    // is none of these. Labels are sorted in the sensor name, so chip comes before zone although
    // the file wrote zone first.
    EXPECT_EQ(kinds, (std::map<std::string, tExtraKind>{
                         {"board_celsius{chip=\"a\",zone=\"b\"}", tExtraKind::Temperature},
                         {"board_celsius{zone=\"nan\"}", tExtraKind::Temperature},
                         {"pump_rpm", tExtraKind::Fan},
                         {"rail_volts{rail=\"12V\"}", tExtraKind::Voltage}}));
    EXPECT_FALSE(Sensors()["board_celsius{zone=\"nan\"}"].first);  // NaN is no reading
}

TEST_F(TextfileFolderTest, FamiliesAreMergedOverTheFiles) {
    Put("a.prom",
        "app_jobs{instance=\"1\"} 3\n"
        "# HELP app_up Whether the app runs.\n"
        "# TYPE app_up gauge\n"
        "app_up{instance=\"1\"} 1\n"
        "calorix_temperature_celsius 99\n"
        "shared 1\n");
    Put("b.prom",
        "app_jobs{instance=\"2\"} 4\n"
        "# HELP app_up Something else.\n"
        "# TYPE app_up gauge\n"
        "app_up{instance=\"2\"} 0\n"
        "# TYPE shared counter\n"
        "shared 2\n"
        "app_jobs{instance=\"1\"} 5\n");
    Pass();
    std::map<std::string, const tTextfileFamily*> families;
    for (const tTextfileFamily& f : h.rs.textfile->families) families[f.name] = &f;
    ASSERT_EQ(families.size(), 3u);
    // app_jobs has no HELP in either file, so its help text lists the files the family was read
    // from.
    EXPECT_EQ(families["app_jobs"]->help, "Metric read from a.prom, b.prom");
    EXPECT_EQ(families["app_jobs"]->samples.size(), 2u);  // a's instance 1 and b's instance 2
    // b.prom repeats app_jobs{instance="1"} with 5. a.prom's sample with 3 is kept and b's is
    // dropped.
    EXPECT_EQ(families["app_jobs"]->samples[0].value, 3);
    EXPECT_EQ(families["app_up"]->help, "Whether the app runs.");
    EXPECT_EQ(families["app_up"]->samples.size(), 2u);
    // a.prom gives shared no type and b.prom declares it a counter. The family keeps untyped and
    // only a.prom's sample.
    EXPECT_EQ(families["shared"]->type, "untyped");
    EXPECT_EQ(families["shared"]->samples.size(), 1u);
    // The messages are joined into one text for the failure output of the checks below.
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : said) text += line + "\n";
        return text;
    }();
    EXPECT_EQ(said.size(), 4u) << all;
    // The series named like the monitor's own is not among the three families, and each of the
    // four conflicts is said exactly once.
    for (const char* what :
         {"calorix_temperature_celsius is named like the monitor's own", "HELP of app_up differs",
          "shared is counter", "app_jobs{instance=\"1\"} is also in a.prom"}) {
        EXPECT_NE(all.find(what), std::string::npos) << what << "\n" << all;
    }
    // A change elsewhere does not say them again.
    Put("c.prom", "c 1\n");
    Pass();
    EXPECT_EQ(said.size(), 4u);
}

TEST_F(TextfileFolderTest, OffOrMissingFolder) {
    Put("a.prom", "a_celsius 1\n");
    // An empty folder setting turns the source off: nothing is opened, there is no textfile state
    // and there are no chips.
    h.settings.textfileFolder.clear();
    Pass();
    EXPECT_TRUE(counter.Take().empty());
    EXPECT_EQ(h.rs.textfile, nullptr);
    EXPECT_TRUE(h.rs.extraChips.empty());

    // A folder that cannot be read is said once over two passes. Its state exists but lists no
    // files.
    h.settings.textfileFolder = folder.Dir() + "missing/";
    Pass();
    Pass();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("missing/ cannot be read"), std::string::npos) << said[0];
    ASSERT_NE(h.rs.textfile, nullptr);
    EXPECT_TRUE(h.rs.textfile->files.empty());
}

TEST(TextfileFolderRule, BlankIsOffAndRelativeLiesInTheSettingsFolder) {
    // From these cases: blank or whitespace-only means off; an absolute path gets a trailing
    // slash; a relative one is trimmed and joined to the settings folder; "." is kept as "./".
    const std::string settings = "/home/u/.config/calorix/";
    EXPECT_EQ(TextfileFolderRule("", settings), "");
    EXPECT_EQ(TextfileFolderRule("  \t", settings), "");
    EXPECT_EQ(TextfileFolderRule("/var/lib/prometheus/node-exporter", settings),
              "/var/lib/prometheus/node-exporter/");
    EXPECT_EQ(TextfileFolderRule(" textfiles/ ", settings), settings + "textfiles/");
    EXPECT_EQ(TextfileFolderRule(".", settings), settings + "./");
}

}  // namespace
}  // namespace cx

// The whole machine end to end: the real `cxread` and headless `calorix` on a
// copied /sys tree with an amdgpu card, two NVIDIA GPUs answered by the fake
// libnvidia-ml.so.1 (found through LD_LIBRARY_PATH), a SATA drive that only
// udisksd shows (the mock on a private system bus, started once for all the
// cases) and a textfile folder written by an IPMI script. Readings come every
// second; the tests wait for what the programs show, never for a time.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ProgramFixture.h"
#include "publish/PromtoolCheck.h"
#include "readings/MiniJson.h"
#include "readings/UdisksMock.h"
#include "support/Loopback.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::tJson;

// The chips as every consumer keys them.
const std::string kFirstGpu = "pci0000:00_0000:00:03.1_0000:0a:00.0";
// The second GPU's PCI device is not in the tree: its chip is its bus id.
const std::string kSecondGpu = "0000:0b:00.0";
const std::string kAmdgpu = "pci0000:00_0000:00:01.0_0000:01:00.0";
// sdb has no hwmon chip in the tree (no drivetemp): udisks2 shows it.
const std::string kDrive = "ata-WDC_WD40EFRX-68N_WD-WCC7K1";
const std::string kCpu1 = "ipmi_temperature_celsius{sensor=\"CPU1\"}";

const fs::path kFixture = fs::path(CALORIX_FIXTURES) / "files/whole-machine";

// One series of a page in Prometheus's text format: its labels and value.
struct tSeries {
    std::map<std::string, std::string> labels;
    double value = 0;
};

// The series of `family` on `page` whose labels include all of `want`.
std::vector<tSeries> Series(const std::string& page, const std::string& family,
                            const std::map<std::string, std::string>& want = {}) {
    std::vector<tSeries> found;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(family) || line.size() == family.size()) continue;
        const char after = line[family.size()];
        if (after != '{' && after != ' ') continue;
        tSeries series;
        size_t at = family.size();
        if (after == '{') {
            ++at;
            while (at < line.size() && line[at] != '}') {
                const size_t equals = line.find('=', at);
                std::string name = line.substr(at, equals - at), value;
                for (at = equals + 2; at < line.size() && line[at] != '"'; ++at) {
                    if (line[at] == '\\') ++at;
                    value += line[at];
                }
                series.labels[name] = value;
                at += line[at + 1] == ',' ? 2 : 1;
            }
            ++at;
        }
        series.value = std::stod(line.substr(at + 1));
        bool matches = true;
        for (const auto& [name, value] : want) {
            const auto label = series.labels.find(name);
            matches = matches && label != series.labels.end() && label->second == value;
        }
        if (matches) found.push_back(series);
    }
    return found;
}

// The value of the one series of `family` with `want`, none when there is no
// such series or more than one.
std::optional<double> Value(const std::string& page, const std::string& family,
                            const std::map<std::string, std::string>& want = {}) {
    const std::vector<tSeries> found = Series(page, family, want);
    if (found.size() != 1) return std::nullopt;
    return found[0].value;
}

class WholeMachine : public CalorixProgram {
protected:
    // One system bus and one udisksd for every case: the drive is there from
    // the start, its SMART updated just now.
    static void SetUpTestSuite() {
        bus = new test::tPrivateBus;
        if (bus->address.empty()) return;
        mockLog = new test::tTempDir;
        udisks = new test::tMockUdisks(*bus, (*mockLog / "udisks.log").string());
        if (!udisks->Ready()) return;
        const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
        ready = udisks->AddDrive("WD40", "WDC WD40EFRX-68N", "WD-WCC7K1", "sdb", now - 30,
                                 273.15 + 38) &&
                udisks->Order("Claim");
    }
    static void TearDownTestSuite() {
        delete udisks;
        delete mockLog;
        delete bus;
        udisks = nullptr;
        mockLog = nullptr;
        bus = nullptr;
    }

    void SetUp() override {
        CalorixProgram::SetUp();
        ASSERT_TRUE(ready) << "the mock udisksd did not start: "
                           << (mockLog ? mockLog->Read("udisks.log") : std::string());
        fs::copy(fs::path(CALORIX_FIXTURES) / "sysfs/gpus", tree.Path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy(kFixture / "textfile", textfile.Path(), fs::copy_options::recursive);
        SetGpuCelsius(64);
    }
    void TearDown() override {
        CalorixProgram::TearDown();
        // The next case finds the drive healthy again.
        if (udisks) udisks->SetFailing("WD40", false);
    }

    // The environment the programs run with: the tree, the fake NVML and
    // the private system bus.
    std::vector<std::string> Machine() const {
        return {"CALORIX_SYSTEM_ROOT=" + tree.Path().string(),
                std::string("LD_LIBRARY_PATH=") + CALORIX_NVML_FAKE_DIR,
                "CALORIX_FAKE_NVML=" + (nvml / "values").string(),
                "DBUS_SYSTEM_BUS_ADDRESS=" + bus->address};
    }

    // The settings every run shares, and `sections` after them.
    void WriteSettings(const std::string& sections, bool emergency) {
        places.program.Write("CXClient.ini",
                             "[Misc]\nReadTemp=1000\nCheckForUpdate=0\n"
                             "UpdateURL=http://127.0.0.1:9/\nTextfileDir=" +
                                 textfile.Path().string() +
                                 "\n[Alarms]\nReadings=2\nNotify=0\n[PowerOff]\nEmergencyActive=" +
                                 (emergency ? "1" : "0") + "\nEmergencyDelay=5\n" + sections);
    }

    // The headless monitor serving on a free loopback port, once its first
    // pass is on /metrics.
    void StartMonitor(const std::string& sections, bool emergency = false) {
        WriteSettings(sections, emergency);
        port = test::FreePort();
        places.program.Write("CXDisplay.ini", "[Misc]\nHTTPServerActive=1\nHTTPServerPort=" +
                                                  std::to_string(port) + "\n");
        monitor = Start({"--headless"}, "monitor.txt", Machine());
        ASSERT_TRUE(WaitUntilRunning(monitor)) << Output("monitor.txt");
        ASSERT_TRUE(MetricsShow([](const std::string&) { return true; }));
    }

    // Replaces the fake NVML's answers at once, the first GPU at `celsius`.
    void SetGpuCelsius(int celsius) {
        std::ifstream in(kFixture / "nvml.txt");
        std::string values;
        for (std::string line; std::getline(in, line);)
            values +=
                (line.starts_with("0.temp=") ? "0.temp=" + std::to_string(celsius) : line) + "\n";
        nvml.Write("values.next", values);
        fs::rename(nvml / "values.next", nvml / "values");
    }

    // Rewrites the IPMI script's file as the script does, by a rename.
    void SetCpu1Celsius(int celsius) {
        std::ifstream in(kFixture / "textfile/ipmi.prom");
        std::string text;
        for (std::string line; std::getline(in, line);)
            text += (line.starts_with(kCpu1) ? kCpu1 + " " + std::to_string(celsius) : line) + "\n";
        textfile.Write(".ipmi.prom.next", text);
        fs::rename(textfile / ".ipmi.prom.next", textfile / "ipmi.prom");
    }

    // The body of a page of the monitor's web server; "" unless it answers 200.
    std::string Page(const std::string& path) const {
        const std::string answer = test::HttpGet(port, path);
        const size_t body = answer.find("\r\n\r\n");
        if (!answer.starts_with("HTTP/1.1 200") || body == std::string::npos) return {};
        return answer.substr(body + 4);
    }

    // Waits until /metrics satisfies `shows`; false when the monitor ended
    // or after a deadline that only guards against a hang.
    bool MetricsShow(const std::function<bool(const std::string&)>& shows) {
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end && ::kill(monitor, 0) == 0) {
            metrics = Page("/metrics");
            if (!metrics.empty() && shows(metrics)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The slot a sensor is shown in, from its info series ("" for none).
    std::string SlotOf(const std::string& chip, const std::string& sensor) const {
        const auto info =
            Series(metrics, "calorix_sensor_info", {{"chip", chip}, {"sensor", sensor}});
        return info.size() == 1 ? info[0].labels.at("slot") : std::string("?");
    }

    // The key of its alarms: its slot, or chip/sensor outside the slots.
    std::string AlarmKey(const std::string& chip, const std::string& sensor) const {
        const std::string slot = SlotOf(chip, sensor);
        return slot.empty() ? chip + "/" + sensor : slot;
    }

    bool AlarmShown(const std::string& page, const std::string& key, const std::string& level) {
        return Value(page, "calorix_alarm", {{"slot", key}, {"level", level}}) == 1.0;
    }
    bool NoAlarmOf(const std::string& page, const std::string& key) {
        return Series(page, "calorix_alarm", {{"slot", key}}).empty();
    }

    std::vector<std::string> PowerActions() const {
        std::vector<std::string> actions;
        std::ifstream in(places.runtime / "power.txt");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("PowerOff") || line.starts_with("Suspend"))
                actions.push_back(line);
        return actions;
    }

    // cxread with `arguments` on the machine; its standard output, its
    // standard error in `error`.
    std::string Cxread(const std::vector<std::string>& arguments, std::string& error) {
        std::vector<std::string> words = {"/bin/sh",
                                          "-c",
                                          "exec \"$0\" \"$@\" 2>\"$CXREAD_ERRORS\"",
                                          (fs::path(CALORIX_BIN_DIR) / "cxread").string(),
                                          "--root",
                                          tree.Path().string(),
                                          "--settings",
                                          places.program.Path().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = Environment(Machine());
        env.push_back("CXREAD_ERRORS=" + (places.runtime / "cxread-errors.txt").string());
        fs::remove(places.runtime / "cxread.txt");
        std::string spawnError;
        const pid_t pid = test::SpawnProgram(words, env, (places.runtime / "cxread.txt").string(),
                                             places.runtime.Path().string(), &spawnError);
        EXPECT_GT(pid, 0) << spawnError;
        EXPECT_EQ(test::WaitForExit(pid, std::chrono::seconds(120)), 0)
            << Output("cxread-errors.txt");
        error = Output("cxread-errors.txt");
        return Output("cxread.txt");
    }

    inline static test::tPrivateBus* bus = nullptr;
    inline static test::tTempDir* mockLog = nullptr;
    inline static test::tMockUdisks* udisks = nullptr;
    inline static bool ready = false;

    test::tTempDir tree, nvml, textfile;
    pid_t monitor = -1;
    int port = 0;
    std::string metrics;
};

// The line of a sensor below its chip's heading in cxread's table.
std::string TableLine(const std::string& table, const std::string& heading,
                      const std::string& sensor) {
    const size_t chip = table.find("\n" + heading + "\n");
    if (chip == std::string::npos) return {};
    std::istringstream lines(table.substr(chip + heading.size() + 2));
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");)
        if (line.starts_with("  " + sensor)) return line;
    return {};
}

TEST_F(WholeMachine, CxreadListsEveryChipWithItsLimitsAndSlot) {
    WriteSettings("[OrderHwmon]\nT7=textfile:" + kCpu1 + "\n", false);
    std::string error;
    const std::string table = Cxread({}, error);
    EXPECT_EQ(error, "");
    const std::string degrees =
        " \xC2\xB0"
        "C";
    struct tCase {
        std::string heading, sensor, shows;
    };
    const std::vector<tCase> cases = {
        {"nvidia (nvml " + kFirstGpu + ")", "GPU (gpu)", "64" + degrees},
        {"nvidia (nvml " + kFirstGpu + ")", "GPU (gpu)", "max 90" + degrees + ", crit 95"},
        {"nvidia (nvml " + kSecondGpu + ")", "GPU (gpu)", "51" + degrees},
        {"nvidia (nvml " + kSecondGpu + ")", "GPU (gpu)", "max 88" + degrees + ", crit 96"},
        {"drive (udisks2 " + kDrive + ")", "WDC WD40EFRX-68N (temp1)", "38" + degrees},
        {"textfile (textfile textfile)", kCpu1, "52" + degrees},
        {"textfile (textfile textfile)", kCpu1, "slot T7"},
        {"textfile (textfile textfile)", "ipmi_fan_speed_rpm{sensor=\"FAN1\"}", "3600"},
        {"amdgpu (hwmon " + kAmdgpu + ")", "edge (temp1)", "slot T1"},
    };
    for (const tCase& c : cases) {
        const std::string line = TableLine(table, c.heading, c.sensor);
        EXPECT_NE(line.find(c.shows), std::string::npos)
            << c.heading << " / " << c.sensor << ": " << c.shows << "\n"
            << table;
    }

    const std::string json = Cxread({"--json"}, error);
    EXPECT_EQ(error, "");
    const tJson values = test::tJsonReader::Parse(json);
    std::map<std::string, const tJson*> chips;  // "source id" -> chip
    for (const tJson& chip : values["chips"].items)
        chips[chip["source"].text + " " + chip["id"].text] = &chip;
    const auto sensor = [&](const std::string& chip, const std::string& name) -> const tJson* {
        if (!chips.count(chip)) return nullptr;
        for (const tJson& s : (*chips[chip])["sensors"].items)
            if (s["sensor"].text == name) return &s;
        return nullptr;
    };
    for (const auto& [gpu, celsius, max, crit] :
         std::vector<std::tuple<std::string, double, double, double>>{{kFirstGpu, 64, 90, 95},
                                                                      {kSecondGpu, 51, 88, 96}}) {
        const tJson* s = sensor("nvml " + gpu, "gpu");
        ASSERT_NE(s, nullptr) << json;
        EXPECT_EQ((*s)["kind"].text, "temperature");
        EXPECT_DOUBLE_EQ((*s)["value"].number, celsius);
        EXPECT_DOUBLE_EQ((*s)["max"].number, max);
        EXPECT_DOUBLE_EQ((*s)["crit"].number, crit);
        EXPECT_EQ((*s)["slot"].kind, tJson::tKind::String) << json;
    }
    const tJson* drive = sensor("udisks2 " + kDrive, "temp1");
    ASSERT_NE(drive, nullptr) << json;
    EXPECT_DOUBLE_EQ((*drive)["value"].number, 38);
    EXPECT_FALSE((*drive)["failing"].boolean);
    const tJson* cpu1 = sensor("textfile textfile", kCpu1);
    ASSERT_NE(cpu1, nullptr) << json;
    EXPECT_EQ((*cpu1)["slot"].text, "T7");
    EXPECT_EQ((*cpu1)["binding"].text, "textfile:" + kCpu1);
    EXPECT_DOUBLE_EQ(values["T7"].number, 5200);
}

TEST_F(WholeMachine, MetricsCarryEverySourceAndPassPromtool) {
    StartMonitor("[OrderHwmon]\nT7=textfile:" + kCpu1 + "\n");
    // Every source has answered once the drive's temperature is there.
    ASSERT_TRUE(MetricsShow([](const std::string& page) {
        return Value(page, "calorix_temperature_celsius", {{"chip", kDrive}, {"sensor", "temp1"}})
            .has_value();
    })) << metrics;
    struct tCase {
        std::string family;
        std::map<std::string, std::string> labels;
        double value;
    };
    const std::vector<tCase> cases = {
        {"calorix_temperature_celsius", {{"chip", kFirstGpu}, {"sensor", "gpu"}}, 64},
        {"calorix_temperature_max_celsius", {{"chip", kFirstGpu}, {"sensor", "gpu"}}, 90},
        {"calorix_temperature_crit_celsius", {{"chip", kFirstGpu}, {"sensor", "gpu"}}, 95},
        {"calorix_temperature_celsius", {{"chip", kSecondGpu}, {"sensor", "gpu"}}, 51},
        {"calorix_temperature_crit_celsius", {{"chip", kSecondGpu}, {"sensor", "gpu"}}, 96},
        {"calorix_gpu_info", {{"chip", kFirstGpu}, {"model", "Fake GPU 3080"}}, 1},
        {"calorix_gpu_busy_ratio", {{"chip", kFirstGpu}}, 0.55},
        {"calorix_gpu_power_watts", {{"chip", kFirstGpu}}, 120.5},
        {"calorix_gpu_memory_total_bytes", {{"chip", kSecondGpu}}, 16106127360.0},
        {"calorix_gpu_clock_hertz", {{"chip", kFirstGpu}, {"clock", "graphics"}}, 1.8e9},
        {"calorix_temperature_celsius", {{"chip", kDrive}, {"sensor", "temp1"}}, 38},
        {"calorix_sensor_up", {{"chip", kDrive}, {"sensor", "temp1"}}, 1},
        {"calorix_temperature_celsius", {{"chip", kAmdgpu}, {"sensor", "temp1"}}, 52},
        {"ipmi_temperature_celsius", {{"sensor", "CPU1"}}, 52},
        {"ipmi_fan_speed_rpm", {{"sensor", "FAN1"}}, 3600},
        {"ipmi_up", {}, 1},
        {"calorix_textfile_scrape_error", {{"file", "ipmi.prom"}}, 0},
        {"calorix_source_up", {{"source", "nvml"}}, 1},
        {"calorix_source_up", {{"source", "udisks2"}}, 1},
        {"calorix_source_up", {{"source", "textfile"}}, 1},
        {"calorix_source_up", {{"source", "drm"}}, 1},
    };
    for (const tCase& c : cases) {
        const auto value = Value(metrics, c.family, c.labels);
        ASSERT_TRUE(value.has_value()) << c.family << "\n" << metrics;
        EXPECT_DOUBLE_EQ(*value, c.value) << c.family;
    }
    struct stat file {};
    ASSERT_EQ(::stat((textfile / "ipmi.prom").c_str(), &file), 0);
    EXPECT_NEAR(
        Value(metrics, "calorix_textfile_mtime_seconds", {{"file", "ipmi.prom"}}).value_or(0),
        double(file.st_mtim.tv_sec) + double(file.st_mtim.tv_nsec) / 1e9, 1e-3)
        << metrics;
    // One source_up per source, each once.
    for (const char* source : {"nvml", "udisks2", "textfile", "drm"})
        EXPECT_EQ(Series(metrics, "calorix_source_up", {{"source", source}}).size(), 1u) << source;
    // Each series once: a scrape with a duplicate sample loses it.
    std::set<std::string> seen;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) continue;
        EXPECT_TRUE(seen.insert(line.substr(0, line.rfind(' '))).second) << line;
    }
    test::ExpectPromtoolClean(metrics);
}

TEST_F(WholeMachine, ASlotBoundToATextfileSeriesIsShownAndGuarded) {
    StartMonitor("[OrderHwmon]\nT7=textfile:" + kCpu1 + "\n[Temperatures]\ncritT7=60\n");
    const std::string sample = Page("/api/sample.json");
    ASSERT_FALSE(sample.empty());
    const tJson values = test::tJsonReader::Parse(sample);
    EXPECT_DOUBLE_EQ(values["T7"].number, 5200) << sample;
    ASSERT_TRUE(MetricsShow([](const std::string& page) {
        return Value(page, "calorix_sensor_info",
                     {{"chip", "textfile"}, {"sensor", kCpu1}, {"slot", "T7"}})
            .has_value();
    })) << metrics;
    EXPECT_TRUE(NoAlarmOf(metrics, "T7")) << metrics;

    SetCpu1Celsius(66);
    ASSERT_TRUE(MetricsShow([this](const std::string& page) {
        return AlarmShown(page, "T7", "critical");
    })) << metrics;
    EXPECT_NE(Output("monitor.txt").find("Alarm T7"), std::string::npos) << Output("monitor.txt");
    SetCpu1Celsius(50);
    ASSERT_TRUE(MetricsShow([this](const std::string& page) { return NoAlarmOf(page, "T7"); }))
        << metrics;
    EXPECT_EQ(PowerActions(), std::vector<std::string>{});
}

// The guard without the emergency power-off: the GPU past its shutdown
// threshold raises the critical alarm, which clears once it cools; the drive
// whose SMART says failing raises "failing" until it no longer does.
TEST_F(WholeMachine, TheGpusShutdownThresholdAndTheDrivesFailingRaiseAndClearAlarms) {
    StartMonitor("");
    ASSERT_TRUE(MetricsShow([](const std::string& page) {
        return Value(page, "calorix_temperature_celsius", {{"chip", kDrive}, {"sensor", "temp1"}})
            .has_value();
    })) << metrics;
    const std::string gpu = AlarmKey(kFirstGpu, "gpu");
    EXPECT_TRUE(NoAlarmOf(metrics, gpu)) << metrics;

    SetGpuCelsius(97);
    ASSERT_TRUE(MetricsShow([&](const std::string& page) {
        return AlarmShown(page, gpu, "critical");
    })) << metrics;
    EXPECT_NE(Output("monitor.txt").find("Alarm " + gpu + " nvidia GPU 1: critical 97"),
              std::string::npos)
        << Output("monitor.txt");
    SetGpuCelsius(70);
    ASSERT_TRUE(MetricsShow([&](const std::string& page) { return NoAlarmOf(page, gpu); }))
        << metrics;

    const std::string drive = kDrive + "/temp1:failing";
    ASSERT_TRUE(udisks->SetFailing("WD40", true));
    ASSERT_TRUE(MetricsShow([&](const std::string& page) {
        return AlarmShown(page, drive, "failing");
    })) << metrics;
    EXPECT_NE(Output("monitor.txt").find("Alarm " + drive), std::string::npos)
        << Output("monitor.txt");
    ASSERT_TRUE(udisks->SetFailing("WD40", false));
    ASSERT_TRUE(MetricsShow([&](const std::string& page) { return NoAlarmOf(page, drive); }))
        << metrics;
    EXPECT_EQ(PowerActions(), std::vector<std::string>{});
}

// With the emergency power-off on, the GPU past its shutdown threshold
// powers the machine off (the recording backend).
TEST_F(WholeMachine, TheGpuPastItsShutdownThresholdPowersOff) {
    StartMonitor("", true);
    SetGpuCelsius(97);
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (PowerActions().empty() && Clock::now() < end && ::kill(monitor, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PowerActions(), std::vector<std::string>{"PowerOff force=1"})
        << Output("monitor.txt");
    EXPECT_NE(Output("monitor.txt").find(" nvidia GPU 1: critical 97 °C (limit 95 °C)"),
              std::string::npos)
        << Output("monitor.txt");
}

}  // namespace
}  // namespace cx
